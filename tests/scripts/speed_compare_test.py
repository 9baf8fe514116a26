#!/usr/bin/env python3
"""The speed comparison's reading of bench_search, its ratio's direction, its interval and
its signature check, run against stand-in bench programs that print fixed tables."""
import contextlib
import io
import math
import os
import stat
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from pebbletools import speed_compare as sc  # noqa: E402

TABLE = """== fixed search: 1 worker, 64 iterations per position ==
early end      shot x= 9081 y=29773 spin=0  candidate  6/16  nodes board=  7817 move=  284     {0} it/s
guards         shot x=11386 y=12104 spin=0  candidate  2/24  nodes board=  8959 move=  270     {1} it/s
crowded house  shot x=22955 y=20530 spin=1  candidate 13/24  nodes board=  9284 move=  265     {2} it/s
last stone     shot x=12120 y=21809 spin=0  candidate  4/26  nodes board=    16 move=  205    506563 it/s
signature {3}   overall 38771 it/s on one worker

peak resident memory 204.3 MB
"""


def fake_bench(folder, name, rates, signature, log, then=None):
    """A stand-in bench_search printing TABLE with the given rates; appends its name to log.
    With then = (rates, signature) it prints that table instead on its even-numbered calls."""
    path = os.path.join(folder, name)
    tables = [TABLE.format(*rates, signature)]
    if then is not None:
        tables.append(TABLE.format(*then[0], then[1]))
    with open(path, "w") as f:
        f.write("#!%s\nimport sys\nopen(%r, 'a').write(%r + ' ' + ' '.join(sys.argv[1:]) + '\\n')\n"
                "calls = sum(1 for line in open(%r) if line.split()[0] == %r)\n"
                "tables = %r\nsys.stdout.write(tables[(calls - 1) %% len(tables)])\n"
                % (sys.executable, log, name, log, name, tables))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def run_main(args):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        sc.main(args)
    return out.getvalue()


class Reading(unittest.TestCase):
    def test_rates_and_signature(self):
        rates, sig = sc.parse(TABLE.format(1000, 2000, 3000, "795d3e1df57586e7"))
        self.assertEqual(rates, [1000.0, 2000.0, 3000.0])
        self.assertEqual(sig, "795d3e1df57586e7")

    def test_output_without_the_table_is_refused(self):
        for text in ("", "signature 1234\n", TABLE.format(1, 2, 3, "ab").replace("guards ", "walls ")):
            with self.assertRaises(ValueError):
                sc.parse(text)


class Interval(unittest.TestCase):
    def test_cases(self):
        # (log ratios, geometric mean, low, high); None: no interval from one round
        two = 12.706 * (math.log(4) / math.sqrt(2)) / math.sqrt(2)
        cases = [
            ([math.log(1.1)], 1.1, None, None),
            ([math.log(1.1)] * 5, 1.1, 1.1, 1.1),
            ([0.0, math.log(4)], 2.0, 2.0 * math.exp(-two), 2.0 * math.exp(two)),
        ]
        for logs, g, lo, hi in cases:
            got = sc.interval(logs)
            self.assertAlmostEqual(got[0], g, places=9)
            for want, have in ((lo, got[1]), (hi, got[2])):
                if want is None:
                    self.assertIsNone(have)
                else:
                    self.assertAlmostEqual(have, want, places=9)

    def test_t_quantiles_at_the_ends_of_the_table(self):
        self.assertEqual(sc.t95(1), 12.706)
        self.assertEqual(sc.t95(30), 2.042)
        self.assertEqual(sc.t95(31), 1.96)


class Runs(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "calls")

    def tearDown(self):
        self.dir.cleanup()

    def test_faster_new_build_reads_above_one_and_rounds_alternate(self):
        old = fake_bench(self.dir.name, "old", (1000, 2000, 4000), "aa", self.log)
        new = fake_bench(self.dir.name, "new", (1100, 2200, 4400), "aa", self.log)
        out = run_main(["--rounds", "3", "--batches", "7", old, new])
        self.assertIn("round 1  old 1000 2000 4000  new 1100 2200 4400  ratio 1.100", out)
        self.assertRegex(out, r"speed new/old 1\.100 \(95%: 1\.100 to 1\.100\) over 3 rounds; signatures agree; load ")
        with open(self.log) as f:
            calls = f.read().split("\n")[:-1]
        self.assertEqual(calls, ["old 0 7", "new 0 7", "new 0 7", "old 0 7", "old 0 7", "new 0 7"])

    def test_different_behaviour_is_reported(self):
        old = fake_bench(self.dir.name, "old", (1000, 2000, 4000), "aa", self.log)
        new = fake_bench(self.dir.name, "new", (1000, 2000, 4000), "bb", self.log)
        out = run_main(["--rounds", "1", old, new])
        self.assertIn("(95%: one round, no interval)", out)
        self.assertIn("signatures DIFFER", out)

    def test_same_program_on_both_sides_keeps_each_run_on_its_side(self):
        # One program whose calls alternate between two tables: each round's first run
        # gets the first table, whichever side runs first.
        both = fake_bench(self.dir.name, "both", (1000, 2000, 4000), "aa", self.log,
                          then=((1100, 2200, 4400), "bb"))
        out = run_main(["--rounds", "2", both, both])
        self.assertIn("round 1  old 1000 2000 4000  new 1100 2200 4400  ratio 1.100", out)
        self.assertIn("round 2  old 1100 2200 4400  new 1000 2000 4000  ratio 0.909", out)
        self.assertIn("signatures DIFFER", out)


if __name__ == "__main__":
    unittest.main()
