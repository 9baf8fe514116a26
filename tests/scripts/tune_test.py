#!/usr/bin/env python3
"""The SPSA tuner: its schedule and update rule, and whole runs against a stand-in player
(which lists two parameters) and a stand-in referee (which writes a record whose pair
goes to the player with the higher value of x), stopped in the middle and resumed."""
import json
import math
import os
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "tune")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from pebbletools import plots, tune  # noqa: E402

FAKE_PLAYER = """#!/usr/bin/env python3
import json, sys
assert sys.argv[1:] == ["--list-params=json"], sys.argv
print(json.dumps([
    {"name": "x", "default": 1.0, "min": 0.0, "max": 4.0, "integer": False, "meaning": "tuned"},
    {"name": "plies", "default": 3, "min": 0, "max": 8, "integer": True, "meaning": "whole"},
    {"name": "other", "default": 2.0, "min": 0.0, "max": 9.0, "integer": False, "meaning": "not tuned"}]))
"""

# Pair goes to the player whose x is higher (both games), a split pair when equal; exits
# 1 without a record for the pair named in FAKE_REFEREE_FAIL. Logs its command lines.
FAKE_REFEREE = """#!/usr/bin/env python3
import json, os, re, sys
args = sys.argv[1:]
p1, p2 = args[0], args[1]
out = args[args.index("--out") + 1]
assert args[args.index("--games") + 1] == "2" and args[args.index("--jobs") + 1] == "2"
if os.path.basename(out) == os.environ.get("FAKE_REFEREE_FAIL"):
    sys.exit(1)
with open(os.path.join(os.path.dirname(out), "calls.log"), "a") as f:
    f.write(" ".join(args) + "\\n")
x1 = float(re.search(r"--param x=(\\S+)", p1).group(1))
x2 = float(re.search(r"--param x=(\\S+)", p2).group(1))
w = 2 if x1 > x2 else 0 if x1 < x2 else 1
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "record.jsonl"), "w") as f:
    f.write(json.dumps({"type": "match", "games": 2}) + "\\n")
    f.write(json.dumps({"type": "totals", "games": 2, "players": [
        {"player": 1, "wins": w, "losses": 2 - w, "draws": 0},
        {"player": 2, "wins": 2 - w, "losses": w, "draws": 0}]}) + "\\n")
"""

PARAM = {"min": 0.0, "max": 4.0, "integer": False, "default": 1.0, "c_end": 0.2, "r_end": 0.002}


class UpdateRule(unittest.TestCase):
    def test_end_values_are_the_users(self):
        for pairs, stability in ((100, 0.1), (2000, 0.0), (7, 0.5)):
            a_k, c_k = tune.gains(PARAM, pairs, pairs, stability)
            self.assertAlmostEqual(c_k, PARAM["c_end"])
            self.assertAlmostEqual(a_k / c_k ** 2, PARAM["r_end"])
            # Both decay: the first iteration moves and perturbs most.
            a_1, c_1 = tune.gains(PARAM, 1, pairs, stability)
            self.assertGreater(c_1, c_k)
            self.assertGreater(a_1, a_k)

    def test_step_moves_by_result_along_the_perturbation_within_the_range(self):
        tuned = {"x": PARAM, "y": dict(PARAM, max=1.0001)}
        theta = {"x": 1.0, "y": 1.0}
        a_k, c_k = tune.gains(PARAM, 3, 10, 0.1)
        cases = [
            # (delta x, delta y, result, expected x, expected y)
            (1, 1, 2, 1.0 + 2 * a_k / c_k, 1.0001),  # y held to its range
            (-1, 1, 1, 1.0 - a_k / c_k, 1.0001),
            (1, -1, -2, 1.0 - 2 * a_k / c_k, 1.0001),
            (1, 1, -2, 1.0 - 2 * a_k / c_k, 1.0 - 2 * a_k / c_k),
            (1, 1, 0, 1.0, 1.0),
        ]
        for dx, dy, result, ex, ey in cases:
            got = tune.step(theta, {"x": dx, "y": dy}, result, tuned, 3, 10, 0.1)
            self.assertAlmostEqual(got["x"], ex)
            self.assertAlmostEqual(got["y"], ey)

    def test_sides_round_whole_numbers_and_stay_in_range(self):
        tuned = {"x": PARAM, "n": {"min": 0, "max": 8, "integer": True, "default": 3, "c_end": 0.6, "r_end": 0.01}}
        _, c_n = tune.gains(tuned["n"], 1, 10, 0.1)
        plus, minus = tune.sides({"x": 3.99, "n": 3.0}, {"x": 1, "n": -1}, tuned, 1, 10, 0.1)
        self.assertEqual(plus["x"], 4.0)
        self.assertEqual((plus["n"], minus["n"]), (round(3 - c_n), round(3 + c_n)))
        self.assertIsInstance(plus["n"], int)
        self.assertEqual(tune.player_command("p --threads 1", {"x": 0.5, "n": 2}), "p --threads 1 --param x=0.5 --param n=2")

    def test_perturbation_is_the_same_on_every_rerun(self):
        names = ["a", "b", "c", "d"]
        self.assertEqual(tune.perturbation(1, 5, names), tune.perturbation(1, 5, names))
        draws = [tuple(tune.perturbation(1, k, names).values()) for k in range(1, 40)]
        self.assertGreater(len(set(draws)), 5)
        self.assertTrue(all(v in (-1, 1) for d in draws for v in d))


class Runs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.player = self.write("player", FAKE_PLAYER)
        self.referee = self.write("referee", FAKE_REFEREE)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path

    def run_tune(self, run, pairs, fail=None):
        env = dict(os.environ)
        env.pop("FAKE_REFEREE_FAIL", None)
        if fail:
            env["FAKE_REFEREE_FAIL"] = fail
        return subprocess.run([sys.executable, SCRIPT, "--run", run, "--pairs", str(pairs), "--param", "x:0.2:0.01",
                               "--param", "plies:0.6:0.005", "--node-clock", "5000", "--player", self.player,
                               "--referee", self.referee], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

    def state(self, run):
        with open(os.path.join(run, "state.json")) as f:
            return json.load(f)

    def test_whole_run_climbs_towards_the_winning_side(self):
        run = os.path.join(self.tmp.name, "climb")
        r = self.run_tune(run, 8)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len([l for l in r.stdout.splitlines() if l.startswith("pair ")]), 8)
        s = self.state(run)
        self.assertEqual([e["k"] for e in s["history"]], list(range(1, 9)))
        # Every pair is won by theta + c delta when delta x is +1: x only rises.
        self.assertTrue(all(e["result"] in (-2, 2) for e in s["history"]))
        xs = [s["start"]["x"]] + [e["theta"]["x"] for e in s["history"]]
        self.assertTrue(all(b > a for a, b in zip(xs, xs[1:])), xs)
        self.assertNotIn("other", s["theta"])
        with open(os.path.join(run, "calls.log")) as f:
            calls = f.read().splitlines()
        self.assertEqual(len(calls), 8)
        self.assertIn("--threads 1 --node-clock 5000 --param x=", calls[0])
        self.assertIn("--seed 1000004", calls[0])  # seed 1, pair 1
        if plots.pyplot() is None:  # no matplotlib for this Python: no plot
            self.assertFalse(os.path.exists(os.path.join(run, "tune.svg")))
            return
        ET.parse(os.path.join(run, "tune.svg"))  # well-formed
        with open(os.path.join(run, "tune.svg")) as f:
            svg = f.read()
        self.assertIn("x: ", svg)
        self.assertIn("plies: ", svg)

    def test_a_run_stopped_by_a_failed_pair_resumes_to_the_same_end(self):
        whole = os.path.join(self.tmp.name, "whole")
        self.assertEqual(self.run_tune(whole, 5).returncode, 0)
        parts = os.path.join(self.tmp.name, "parts")
        r = self.run_tune(parts, 5, fail="pair-3")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("pair 3", r.stderr)
        self.assertEqual(len(self.state(parts)["history"]), 2)
        r = self.run_tune(parts, 5)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("continuing", r.stdout)
        self.assertEqual(self.state(parts)["history"], self.state(whole)["history"])
        # More pairs extend the run on the first run's schedule.
        self.assertEqual(self.run_tune(parts, 6).returncode, 0)
        self.assertEqual(len(self.state(parts)["history"]), 6)
        self.assertEqual(self.state(parts)["settings"]["schedule_pairs"], 5)


if __name__ == "__main__":
    unittest.main()
