"""examples/protocol_player.py, a player the referee runs over the protocol, and
examples/rl_cross_entropy.py, a small training run with its learning curve."""
import importlib.util
import io
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import ROOT

EXAMPLES = ROOT / "examples"


def load(name):
    found = importlib.util.spec_from_file_location(name, EXAMPLES / f"{name}.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.mark.parametrize("data,expected", [
    (b"ISREADY\0GO 1 2\0", ["ISREADY", "GO 1 2"]),
    (b"ISREADY\nNEWGAME a b\n", ["ISREADY", "NEWGAME a b"]),  # newlines end messages too
    (b"\0\0 \0SCORE 1", ["SCORE 1"]),                          # empty ones skipped, the last unended
])
def test_messages_split_at_zero_bytes_and_newlines(data, expected):
    assert list(load("protocol_player").messages(io.BytesIO(data))) == expected


def test_the_player_keeps_the_state_and_answers_go():
    pp = load("protocol_player")
    known = pp.Known()
    position = np.zeros((16, 2))
    position[0] = (2.375, 4.88)
    assert pp.handle("ISREADY", known) == "READYOK"
    assert pp.handle("NEWGAME me you", known) is None and known.names == ["me", "you"]
    assert pp.handle("SETSTATE 1 2 4 1", known) is None
    assert (known.shot, known.end, known.ends, known.to_move) == (1, 2, 4, 1)
    assert pp.handle("POSITION " + " ".join(map(str, position.ravel())), known) is None
    assert np.array_equal(known.position, position)
    assert pp.handle("BOGUS 1 2", known) is None
    reply = pp.handle("GO 5000 4000", known).split()
    assert known.time_left_ms == [5000, 4000]
    assert reply[0] == "BESTSHOT" and reply[3] in ("0", "1")
    assert list(np.array(reply[1:4], dtype=float)) in [list(s) for s in pp.candidate_shots()]


def test_the_referee_plays_the_python_player(build_dir, tmp_path):
    player = f"{sys.executable} {EXAMPLES / 'protocol_player.py'}"
    env = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    subprocess.run([str(build_dir / "referee"), "--games", "2", "--ends", "1", "--seed", "3", "--time-ms", "600000",
                    "--quiet", "--out", str(tmp_path / "m"), player, player],
                   check=True, capture_output=True, env=env)
    totals = json.loads((tmp_path / "m" / "record.jsonl").read_text().splitlines()[-1])
    assert totals["type"] == "totals" and totals["games"] == 2
    for p in totals["players"]:
        assert p["forfeits"] == 0 and p["shots"] == 16


def test_the_training_run_prints_and_draws_its_learning_curve(tmp_path):
    out = tmp_path / "curve.png"
    run = subprocess.run([sys.executable, str(EXAMPLES / "rl_cross_entropy.py"), "--iterations", "2",
                          "--population", "4", "--episodes", "1", "--out", str(out)],
                         check=True, capture_output=True, text=True, env=dict(os.environ))
    rows = [line.split() for line in run.stdout.splitlines() if line.split() and line.split()[0].isdigit()]
    assert [r[0] for r in rows] == ["0", "1"]
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_training_repeats_for_a_seed_and_the_elite_is_the_best():
    rl = load("rl_cross_entropy")
    mean, curve = rl.train(iterations=2, population=5, episodes=1, ends=1, seed=4)
    again, curve_again = rl.train(iterations=2, population=5, episodes=1, ends=1, seed=4)
    assert np.array_equal(mean, again) and [c[:3] for c in curve] == [c[:3] for c in curve_again]
    for _, population, elite, shot in curve:
        assert elite >= population and shot.shape == (3,) and shot[1] < 0
