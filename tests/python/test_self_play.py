"""examples/self_play.py: games played in worker processes and written in the referee's
record format: the same keys on every line as a record the referee writes, games that
replay exactly through Game, and a record `referee merge` tallies."""
import json
import os
import pathlib
import subprocess
import sys

from test_game import play_match, replay

ROOT = pathlib.Path(__file__).resolve().parents[2]


def keys(lines, kind):
    # A merged record names its shards; the rest is as the referee writes it.
    return {tuple(k for k in line if k != "merged_from") for line in lines if line["type"] == kind}


def test_self_play_writes_the_referees_record(build_dir, tmp_path):
    out = tmp_path / "sp"
    subprocess.run([sys.executable, str(ROOT / "examples" / "self_play.py"), str(out), "--games", "2", "--jobs", "2",
                    "--nodes", "40", "60", "--ends", "1", "--seed", "3", "--referee", str(build_dir / "referee")],
                   check=True, capture_output=True, env=dict(os.environ))
    ours = [json.loads(line) for line in (out / "record.jsonl").read_text().splitlines()]
    assert (out / "match.html").exists() and ours[-1]["type"] == "totals" and ours[-1]["games"] == 2

    _, theirs = play_match(build_dir, tmp_path / "m", seed=3, ends=1,
                           players=[str(build_dir / "drawbot"), str(build_dir / "rulebot")])
    reference = [json.loads(line) for line in (tmp_path / "m" / "record.jsonl").read_text().splitlines()]
    for kind in ("match", "shot", "end", "game", "totals"):
        assert keys(ours, kind) == keys(reference, kind), kind
    shot = next(line for line in ours if line["type"] == "shot" and line["path"]["stones"])
    assert set(shot["path"]) == {"dt", "stones"} and set(shot["path"]["stones"][0]) == {"stone", "from", "out", "xy"}

    games = {}
    for line in ours[1:-1]:
        if line["type"] in ("shot", "end"):
            games.setdefault(line["game"], []).append(line)
    assert sorted(games) == [1, 2]
    for lines in games.values():
        replay(ours[0], lines)
