#!/usr/bin/python3
"""scripts/positions on a short real match: every row read back against the referee's
record (position before the throw, shots, side to move, hammer, lead, end score, result),
the search's root values from the analysis files a game line lists, a forfeited game left
out, and a record cut in the middle of its last line still read.

  positions_test.py REFEREE PLAYER1 PLAYER2   (the players' programs)"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "positions")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from pebbletools import positions  # noqa: E402

REFEREE, PLAYER1, PLAYER2 = sys.argv[1:4]
del sys.argv[1:4]


def record_lines(path):
    with open(os.path.join(path, "record.jsonl")) as f:
        return [json.loads(l) for l in f]


class Positions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.match = os.path.join(cls.tmp.name, "match")
        subprocess.run([REFEREE, "--games", "2", "--ends", "2", "--seed", "3", "--quiet", "--out", cls.match,
                        PLAYER1, PLAYER2], check=True, stdout=subprocess.DEVNULL)
        cls.lines = record_lines(cls.match)
        cls.out = os.path.join(cls.tmp.name, "pos.npz")
        subprocess.run([SCRIPT, cls.out, cls.match], check=True, stdout=subprocess.DEVNULL)
        cls.d = np.load(cls.out)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_row_matches_the_record(self):
        d = self.d
        shots = [l for l in self.lines if l["type"] == "shot"]
        ends = {(l["game"], l["end"]): l for l in self.lines if l["type"] == "end"}
        games = {l["game"]: l for l in self.lines if l["type"] == "game"}
        self.assertEqual(len(d["shot"]), len(shots))
        self.assertEqual(len(shots), 16 * len(ends))
        previous = {}
        for i, s in enumerate(shots):
            key = (s["game"], s["end"])
            self.assertEqual((d["game"][i], d["end"][i], d["shot"][i]), (s["game"], s["end"], s["shot"]))
            mover = 0 if s["colour"] == "black" else 1
            self.assertEqual(d["colour"][i], mover)
            e = ends[key]
            self.assertEqual(d["hammer"][i], int(e["hammer"] == s["colour"]))
            self.assertEqual(d["hammer"][i], s["shot"] % 2)  # the side with the hammer throws the odd stones
            self.assertEqual(d["ends_left"][i], max(2 - s["end"], 0))
            points = [e["score"]["black"], e["score"]["white"]]
            self.assertEqual(d["end_score"][i], points[mover] - points[1 - mover])
            before = ends.get((s["game"], s["end"] - 1))
            totals = [before["total"]["black"], before["total"]["white"]] if before else [0, 0]
            self.assertEqual(d["score_diff"][i], totals[mover] - totals[1 - mover])
            g = games[s["game"]]
            win = None if g["winner"] is None else (0 if g["black"] == g["winner"] else 1)
            self.assertEqual(d["result"][i], 0 if win is None else (1 if win == mover else -1))
            expected = previous.get(key, [[0.0, 0.0]] * 16)
            np.testing.assert_array_equal(d["stones"][i], np.array(expected, np.float32))
            self.assertEqual(list(d["in_play"][i]), [positions.in_play(x, y) for x, y in expected])
            for k, name in enumerate(["vx", "vy", "spin"]):
                self.assertEqual(d["requested"][i][k], np.float32(s["requested"][name]))
                self.assertEqual(d["executed"][i][k], np.float32(s["executed"][name]))
            self.assertTrue(np.isnan(d["root_value"][i]))
            previous[key] = s["positions"]
        # Stones lie in play once thrown, and a stone at the origin of the sheet never does.
        self.assertGreater(d["in_play"].sum(), 0)
        self.assertFalse(positions.in_play(0.0, 0.0))
        meta = json.loads(str(d["meta"]))
        self.assertEqual(meta["format"], 1)
        self.assertEqual(meta["records"][0]["kept"], 2)

    def test_skips_forfeits_and_a_torn_last_line(self):
        folder = os.path.join(self.tmp.name, "edited")
        os.makedirs(folder)
        with open(os.path.join(folder, "record.jsonl"), "w") as f:
            for l in self.lines:
                if l["type"] == "game" and l["game"] == 2:
                    l = dict(l, reason="time")
                f.write(json.dumps(l) + "\n")
            f.write('{"type": "shot", "game": 3, "pa')
        out = os.path.join(self.tmp.name, "edited.npz")
        subprocess.run([SCRIPT, out, folder, os.path.join(self.match, "record.jsonl")], check=True,
                       stdout=subprocess.DEVNULL)
        d = np.load(out)
        meta = json.loads(str(d["meta"]))
        self.assertEqual([(r["kept"], r["skipped"]) for r in meta["records"]], [(1, 1), (2, 0)])
        self.assertEqual(list(np.unique(d["source"])), [0, 1])
        self.assertEqual(set(d["game"][d["source"] == 0]), {1})
        self.assertEqual(len(d["shot"]), 3 * len(self.d["shot"]) // 2)

    def test_root_values_from_the_listed_analysis_files(self):
        # Game 1 of the match again, with analysis files as a searching player leaves them:
        # player 1's holds one searched shot, lines that must give nothing, and a torn last
        # line; player 2's entry names a file outside the record's folder.
        folder = os.path.join(self.tmp.name, "analysed")
        os.makedirs(folder)
        game = next(l for l in self.lines if l["type"] == "game" and l["game"] == 1)
        first = next(q for q in game["players"] if q["player"] == 1)
        colour = first["colour"]
        other = "white" if colour == "black" else "black"
        own = [s for s in self.lines if s["type"] == "shot" and s["game"] == 1 and s["colour"] == colour]
        searched, opening = own[3], own[0]
        log = [
            {"end": searched["end"] - 1, "shot": searched["shot"], "colour": colour,
             "chosen": {"vx": 0, "vy": 0, "spin": 0, "value": -0.375}},
            {"end": opening["end"] - 1, "shot": opening["shot"], "colour": colour,
             "chosen": {"vx": 0, "vy": 0, "spin": 0, "value": None}},  # not searched
            {"end": 0, "shot": own[1]["shot"] + 1, "colour": other,  # not this player's colour
             "chosen": {"value": 0.5}},
        ]
        with open(os.path.join(folder, "mine.analysis.jsonl"), "w") as f:
            f.write("".join(json.dumps(l) + "\n" for l in log) + '{"end": 0, "shot": %d, "col' % own[1]["shot"])
        with open(os.path.join(self.tmp.name, "outside.analysis.jsonl"), "w") as f:
            f.write(json.dumps({"end": 0, "shot": 1, "colour": other, "chosen": {"value": 0.25}}) + "\n")
        with open(os.path.join(folder, "record.jsonl"), "w") as f:
            for l in self.lines:
                if l["type"] == "game" and l["game"] == 1:
                    l = json.loads(json.dumps(l))
                    for q in l["players"]:
                        q["analysis"] = {"file": "mine.analysis.jsonl" if q["player"] == 1
                                         else "../outside.analysis.jsonl", "bytes": 1, "dropped": 0}
                f.write(json.dumps(l) + "\n")
        out = os.path.join(self.tmp.name, "analysed.npz")
        subprocess.run([SCRIPT, out, folder], check=True, stdout=subprocess.DEVNULL)
        d = np.load(out)
        valued = np.flatnonzero(~np.isnan(d["root_value"]))
        self.assertEqual(len(valued), 1)
        i = valued[0]
        self.assertEqual((d["game"][i], d["end"][i], d["shot"][i]), (1, searched["end"], searched["shot"]))
        self.assertEqual(d["root_value"][i], np.float32(-0.375))
        self.assertEqual(json.loads(str(d["meta"]))["records"][0]["root_values"], 1)
        # Everything else is the record's rows as before.
        np.testing.assert_array_equal(d["stones"], self.d["stones"])

    def test_games_up_to_a_number(self):
        out = os.path.join(self.tmp.name, "first.npz")
        subprocess.run([SCRIPT, "--games", "1", out, self.match], check=True, stdout=subprocess.DEVNULL)
        d = np.load(out)
        self.assertEqual(set(d["game"]), {1})
        np.testing.assert_array_equal(d["stones"], self.d["stones"][self.d["game"] == 1])
        self.assertEqual(json.loads(str(d["meta"]))["records"][0]["missing"], 0)


if __name__ == "__main__":
    unittest.main()
