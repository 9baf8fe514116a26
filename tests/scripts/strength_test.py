#!/usr/bin/env python3
"""The strength report's reading of its inputs: bench_fidelity's tables, the ladder's
chained curve, the verdicts and the load lines."""
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from pebbletools import strength  # noqa: E402

# Two tables in bench_fidelity's layout, the second with a row the first lacks and a row
# name holding digits and commas.
FIDELITY = """search model against the referee's, same error draw; 8 shots per kind of position

                                thrown stone    moved stones   in play   scorer    score
shots                  count   median    95%   median    95%   differs  differs  differs
early end, draws           4    0.005  0.398    0.011  0.545      2.0%     0.0%     1.0%
all shots                  8    0.036  0.624    0.094  1.197      9.0%     3.2%    10.0%

the same shots against the referee's board run to convergence (20 sub-steps per
0.01 s step)

                                thrown stone    moved stones   in play   scorer    score
shots                  count   median    95%   median    95%   differs  differs  differs
early end, draws           4    0.001  0.030    0.002  0.041      0.0%     0.0%     0.0%
soft contact 2, hits       4    0.010  0.200    0.020  0.300     25.0%   100.0%    12.5%
all shots                  8    0.003  0.049    0.005  0.061      0.8%     0.8%     1.0%

thrown stone: its resting point; in play differs: 1.5% of the time.
"""


def rung(n, elo, lo, hi, pairs=100):
    return {"rung": n, "pairs": pairs, "elo": elo, "elo_lo": lo, "elo_hi": hi}


class Fidelity(unittest.TestCase):
    def test_every_row_of_both_tables_is_read(self):
        tables = strength.parse_fidelity(FIDELITY)
        self.assertEqual([len(t["rows"]) for t in tables], [2, 3])
        extra = tables[1]["rows"][1]
        self.assertEqual(extra["shots"], "soft contact 2, hits")
        self.assertEqual((extra["count"], extra["thrown_95_m"], extra["scorer_differs_pct"]), (4, 0.2, 100.0))
        self.assertNotIn("thrown stone", [r["shots"] for t in tables for r in t["rows"]])


class LadderCurve(unittest.TestCase):
    def test_nothing_played_gives_no_curve(self):
        self.assertEqual(strength.ladder_curve([{"rung": 1000, "status": "not played"}]), [])

    def test_chained_rungs(self):
        cases = [
            # (rungs, expected (iterations, elo, lo, hi) after the 0 at the smallest N)
            ("gains add, sides combine as root of summed squares",
             [rung(1000, 100, 70, 140), rung(4000, 50, 10, 80)],
             [(4000, 100, 70, 140), (16000, 150, 150 - 50, 150 + 50)]),
            ("rungs given out of order",
             [rung(4000, 50, 10, 80), rung(1000, 100, 70, 140)],
             [(4000, 100, 70, 140), (16000, 150, 100, 200)]),
            ("an unbounded side stays open further up, the other side still combines",
             [rung(1000, 300, 200, None), rung(4000, 0, -30, 40)],
             [(4000, 300, 200, None), (16000, 300, 300 - (100 ** 2 + 30 ** 2) ** 0.5, None)]),
            ("the chain stops at a rung not yet played",
             [rung(1000, 100, 70, 140), {"rung": 4000, "status": "not played"}, rung(16000, 20, 0, 40)],
             [(4000, 100, 70, 140)]),
            ("the chain starts at the smallest rung played",
             [{"rung": 250, "status": "not played"}, rung(1000, 100, 70, 140)],
             [(4000, 100, 70, 140)]),
            ("a rung off the chain is left out of the curve",
             [rung(1000, 100, 70, 140), rung(2000, 20, 0, 40)],
             [(4000, 100, 70, 140)]),
        ]
        for name, rows, want in cases:
            with self.subTest(name):
                curve = strength.ladder_curve(rows)
                self.assertEqual((curve[0]["iterations"], curve[0]["elo"]), (want[0][0] // 4, 0.0))
                got = [(c["iterations"], c["elo"], c["lo"], c["hi"]) for c in curve[1:]]
                self.assertEqual(len(got), len(want))
                for g, w in zip(got, want):
                    self.assertEqual(g[0], w[0])
                    for a, b in zip(g[1:], w[1:]):
                        if b is None:
                            self.assertIsNone(a)
                        else:
                            self.assertAlmostEqual(a, b)


class Verdict(unittest.TestCase):
    def test_interval_side_of_zero(self):
        cases = [
            ({"pairs": 50, "elo_lo": 12.0, "elo_hi": 80.0, "score_lo": 0.52}, "stronger"),
            ({"pairs": 50, "elo_lo": -90.0, "elo_hi": -3.0, "score_lo": 0.4}, "weaker"),
            ({"pairs": 50, "elo_lo": -20.0, "elo_hi": 30.0, "score_lo": 0.47}, "not resolved"),
            ({"pairs": 50, "elo_lo": 400.0, "elo_hi": None, "score_lo": 0.9}, "stronger"),
            ({"pairs": 50, "elo_lo": None, "elo_hi": None, "score_lo": None, "score": 1.0},
             "no interval: every pair won"),
            ({"pairs": 0}, "no pairs"),
        ]
        for row, want in cases:
            with self.subTest(row=row):
                self.assertEqual(strength.verdict(row), want)


class Loads(unittest.TestCase):
    def test_load_lines_hand_written_or_logged(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "load.txt"), "w") as f:
                f.write("start 2026-12-15T09:45:12Z 0.93 2.17 2.65\n"
                        "a note the lead left\n"
                        "finish 2026-12-15T10:40:00Z 2.10 2.05 2.00\n"
                        "start 2026-12-15T11:00:00Z 1.50 1.40 1.30\n")
            strength.log_load(d, "finish")
            loads = strength.read_loads(d)
        self.assertEqual([l["event"] for l in loads], ["start", "finish", "start", "finish"])
        self.assertEqual(loads[0]["load"], [0.93, 2.17, 2.65])
        self.assertEqual(strength.fmt_loads(loads[:3]), "0.9→2.1, 1.5→?")


if __name__ == "__main__":
    sys.exit(unittest.main())
