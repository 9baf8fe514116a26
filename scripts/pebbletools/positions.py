#!/usr/bin/python3
"""Training positions from referee records: one row per stone thrown.

  scripts/positions [--games N] OUT.npz RECORD [RECORD ...]

Each RECORD is a referee record.jsonl or the --out folder holding one (a merged record
works too). With --games N only games 1 to N of each record are read, so that a record
still being written gives the same rows as the finished one (it says how many of those
games it has not found). Only games that ended normally are kept (a forfeit cuts its last end short).
The output is one numpy .npz archive (np.load reads it directly); every array has one row
per stone thrown, games in number order and each game in playing order:

  key          dtype    shape     meaning
  source       int16    (N,)      index of the RECORD on the command line (from 0)
  game         int32    (N,)      game number in that record
  end          int8     (N,)      end of the game, from 1
  ends_left    int8     (N,)      regular ends still to play after this one (0 in an extra end)
  shot         int8     (N,)      stone of the end about to be thrown, 0 to 15
  colour       int8     (N,)      side to move: 0 black, 1 white
  hammer       int8     (N,)      1 when the side to move holds the hammer in this end
  score_diff   int8     (N,)      side to move's lead from the ends before this one
  stones       float32  (N,16,2)  the sixteen stones [x, y] before the throw, sheet frame,
                                  in throw order (stone i of the end; even stones belong to
                                  the side without the hammer); 0, 0 when not in play
  in_play      bool     (N,16)    which of them lie in play
  requested    float32  (N,3)     the shot asked for: vx, vy, spin
  executed     float32  (N,3)     the shot thrown (after the execution error)
  end_score    int8     (N,)      points of this end from the side to move's view
                                  (its points less the opponent's, -8 to 8)
  result       int8     (N,)      the game's result for the side to move: 1, 0 or -1
  root_value   float32  (N,)      the search's root value for the shot it chose (`value` of
                                  `chosen` in the player's analysis file that the game line
                                  lists, in the search's own units), else NaN: shots from the
                                  opening rules, players that log nothing, a missing file
                                  or a line cut short

and `meta`, a JSON text: the format version, the records read (path, match line's
players, seed, ends) and the counts of games kept and skipped and of rows with a root
value.
"""
import json
import math
import os
import sys

import numpy as np

from pebbletools import records

FORMAT_VERSION = 1

# The play area in the search frame (origin at the tee, y towards the back of the house),
# with the single-precision sheet constants widened to double as the player does.
CENTRE_X = float(np.float32(2.375))
TEE_Y = float(np.float32(4.88))
PLAY_SIDE = CENTRE_X - float(np.float32(0.145))
PLAY_BACK = float(np.float32(1.83)) + float(np.float32(0.145))
PLAY_FRONT = -(36.399999499320984 + float(np.float32(0.145)))

FIELDS = [
    ("source", np.int16), ("game", np.int32), ("end", np.int8), ("ends_left", np.int8),
    ("shot", np.int8), ("colour", np.int8), ("hammer", np.int8), ("score_diff", np.int8),
    ("end_score", np.int8), ("result", np.int8), ("root_value", np.float32),
]


def in_play(x, y):
    """The player's strict play-area test on a sheet-frame position."""
    sx = float(np.float32(x)) - CENTRE_X
    sy = TEE_Y - float(np.float32(y))
    return -PLAY_SIDE < sx < PLAY_SIDE and PLAY_FRONT < sy < PLAY_BACK


def colour_index(name):
    return 0 if name == "black" else 1


def analysis_values(folder, game):
    """The search's root values of one game, {(end from 1, stone): value}, read from the
    analysis files its game line lists. A file is read only from the record's own folder
    (a name with a path in it is passed over), and only its lines of the colour that player
    had; a missing file, a line that is not JSON (a file cut at the cap or by a killed run)
    or a shot without a finite value gives no entry."""
    values = {}
    for p in game.get("players") or []:
        name = (p.get("analysis") or {}).get("file")
        if not isinstance(name, str) or not name or os.path.basename(name) != name:
            continue
        try:
            f = open(os.path.join(folder, name))
        except OSError:
            continue
        with f:
            for line in f:
                try:
                    j = json.loads(line)
                except ValueError:
                    continue
                if not isinstance(j, dict) or j.get("colour") != p.get("colour"):
                    continue
                end, stone = j.get("end"), j.get("shot")
                value = (j.get("chosen") or {}).get("value")
                if (type(end) is int and type(stone) is int and type(value) in (int, float)
                        and math.isfinite(value)):
                    values[(end + 1, stone)] = float(value)  # the log counts ends from 0
    return values


def game_rows(source, shots, ends, game, regular_ends, values=None):
    """The rows of one finished game (shots and ends of that game, in any order), with
    the root values of analysis_values where it has them."""
    values = values or {}
    end_lines = {e["end"]: e for e in ends}
    by_end = {}
    for s in shots:
        by_end.setdefault(s["end"], {})[s["shot"]] = s
    winner = game.get("winner")
    winner_colour = None
    if winner is not None:
        winner_colour = colour_index("black" if game["black"] == winner else "white")
    rows = []
    lead = [0, 0]  # totals before the end, black and white
    for end_no in sorted(end_lines):
        e = end_lines[end_no]
        stones_of_end = by_end.get(end_no, {})
        if not e.get("from_book") and sorted(stones_of_end) != list(range(16)):
            raise ValueError(f"game {game['game']} end {end_no}: shots {sorted(stones_of_end)}")
        hammer = colour_index(e["hammer"])
        points = [e["score"]["black"], e["score"]["white"]]
        before = np.zeros((16, 2), np.float32)
        for k in range(16 if not e.get("from_book") else 0):
            s = stones_of_end[k]
            mover = colour_index(s["colour"])
            other = 1 - mover
            rows.append(dict(
                source=source, game=game["game"], end=end_no,
                ends_left=max(regular_ends - end_no, 0), shot=k, colour=mover,
                hammer=int(mover == hammer), score_diff=lead[mover] - lead[other],
                stones=before.copy(),
                in_play=np.array([in_play(x, y) for x, y in before]),
                requested=[s["requested"]["vx"], s["requested"]["vy"], s["requested"]["spin"]],
                executed=[s["executed"]["vx"], s["executed"]["vy"], s["executed"]["spin"]],
                end_score=points[mover] - points[other],
                result=0 if winner_colour is None else (1 if winner_colour == mover else -1),
                root_value=values.get((end_no, k), math.nan)))
            before = np.array(s["positions"], np.float32)
        lead = [e["total"]["black"], e["total"]["white"]]
    return rows


def read_record(path, source, last_game=None):
    """Rows and a summary of one record (a file or the folder holding record.jsonl)."""
    path = records.record_file(path)
    rows, summary = [], {"path": path, "kept": 0, "skipped": 0, "root_values": 0, "last_game": last_game}
    shots, ends = {}, {}
    regular_ends = None
    # A run killed in the middle of its last write leaves a cut line: read up to it.
    for d in records.lines(path, stop_at_cut=True):
        t = d.get("type")
        if t == "match":
            regular_ends = d["ends"]
            summary.update(players=[p["command"] for p in d["players"]], seed=d["seed"], ends=d["ends"])
        elif t == "shot":
            shots.setdefault(d["game"], []).append(d)
        elif t == "end":
            ends.setdefault(d["game"], []).append(d)
        elif t == "game":
            g = d["game"]
            game_shots, game_ends = shots.pop(g, []), ends.pop(g, [])
            if last_game is not None and g > last_game:
                continue
            if d.get("reason") != "normal":
                summary["skipped"] += 1
                continue
            values = analysis_values(os.path.dirname(path), d)
            kept = game_rows(source, game_shots, game_ends, d, regular_ends, values)
            rows += kept
            summary["kept"] += 1
            summary["root_values"] += sum(1 for r in kept if not math.isnan(r["root_value"]))
    if last_game is not None:
        summary["missing"] = last_game - summary["kept"] - summary["skipped"]
    # Rows in game order, whatever order the games finished in.
    rows.sort(key=lambda r: r["game"])
    return rows, summary


def write_positions(out, rows, summaries):
    arrays = {name: np.array([r[name] for r in rows], dtype) for name, dtype in FIELDS}
    arrays["stones"] = np.array([r["stones"] for r in rows], np.float32).reshape(len(rows), 16, 2)
    arrays["in_play"] = np.array([r["in_play"] for r in rows], bool).reshape(len(rows), 16)
    arrays["requested"] = np.array([r["requested"] for r in rows], np.float32).reshape(len(rows), 3)
    arrays["executed"] = np.array([r["executed"] for r in rows], np.float32).reshape(len(rows), 3)
    meta = {"format": FORMAT_VERSION, "records": summaries, "positions": len(rows)}
    arrays["meta"] = np.array(json.dumps(meta))
    tmp = out + ".tmp.npz"
    np.savez(tmp, **arrays)
    os.replace(tmp, out)
    return meta


def main(argv):
    if len(argv) < 2 or argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if argv and argv[0] in ("-h", "--help") else 2
    last_game = None
    if argv[0] == "--games" or argv[0].startswith("--games="):
        value = argv[1] if argv[0] == "--games" else argv[0][8:]
        argv = argv[2:] if argv[0] == "--games" else argv[1:]
        last_game = int(value)
    if len(argv) < 2:
        print(__doc__.strip())
        return 2
    out, paths = argv[0], argv[1:]
    rows, summaries = [], []
    for i, path in enumerate(paths):
        r, s = read_record(path, i, last_game)
        rows += r
        summaries.append(s)
    meta = write_positions(out, rows, summaries)
    games = sum(s["kept"] for s in summaries)
    skipped = sum(s["skipped"] for s in summaries)
    missing = sum(s.get("missing", 0) for s in summaries)
    valued = sum(s["root_values"] for s in summaries)
    print(f"{out}: {meta['positions']} positions from {games} games ({skipped} skipped"
          + (f", {missing} of games 1 to {last_game} not found" if last_game is not None else "")
          + f"), {valued} with the search's root value")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
