"""Reading the referee's records: record.jsonl, one JSON object a line (the match's
header first, then its shots, ends and games as they finish, and the totals line last
once the match is over)."""
import json
import os

RECORD = "record.jsonl"


def record_file(path):
    """The record file of path: the file itself, or the record.jsonl of the folder."""
    return os.path.join(path, RECORD) if os.path.isdir(path) else path


def has_record(folder):
    """Whether the folder holds a record (a run to resume rather than start afresh)."""
    return os.path.exists(os.path.join(folder, RECORD))


def lines(path, stop_at_cut=False):
    """The JSON objects of a record (a file, or the folder holding it), in order. A line
    that is not a JSON object, as a run killed in the middle of its write leaves, is passed
    over, or ends the reading with stop_at_cut (for a reader that wants only what came
    before it)."""
    with open(record_file(path)) as f:
        for line in f:
            try:
                j = json.loads(line)
            except ValueError:
                if stop_at_cut:
                    return
                continue
            if isinstance(j, dict):
                yield j


def records_under(path):
    """Every record.jsonl in path (a record file, or a folder searched through)."""
    if os.path.isfile(path):
        return [path]
    found = []
    for top, dirs, files in os.walk(path):
        dirs.sort()
        if RECORD in files:
            found.append(os.path.join(top, RECORD))
    return found


def header_and_totals(path):
    """(the match's header, the totals line) of a record, either None where the record
    lacks it: the header is the first match line, and the totals count only as the last
    line (a match resumed after its totals goes on)."""
    header = totals = None
    for j in lines(path):
        if j.get("type") == "match" and header is None:
            header = j
        totals = j if j.get("type") == "totals" else None
    return header, totals
