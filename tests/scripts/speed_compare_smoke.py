#!/usr/bin/env python3
"""Short runs of the speed comparison on the real bench_search (given as the argument):
against itself the signatures agree, and against a stand-in that runs it with one more
batch per fixed search, so that its signature differs, they must be reported to differ.

  speed_compare_smoke.py BENCH_SEARCH
"""
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "speed-compare")
BENCH = None  # set from the command line


def compare(old, new):
    out = subprocess.run([sys.executable, SCRIPT, "--rounds", "2", "--batches", "4", old, new],
                         capture_output=True, text=True, check=True)
    return out.stdout


class RealBench(unittest.TestCase):
    def test_same_build_agrees(self):
        out = compare(BENCH, BENCH)
        self.assertRegex(out, r"(?m)^round 2  old( \d+){3}  new( \d+){3}  ratio [0-9.]+$")
        self.assertIn("over 2 rounds; signatures agree;", out)

    def test_build_that_searches_differently_is_reported(self):
        with tempfile.TemporaryDirectory() as folder:
            other = os.path.join(folder, "bench_search_one_more_batch")
            with open(other, "w") as f:
                f.write("#!%s\nimport os, sys\nargs = sys.argv[1:]\nargs[1] = str(int(args[1]) + 1)\n"
                        "os.execv(%r, [%r] + args)\n" % (sys.executable, BENCH, BENCH))
            os.chmod(other, os.stat(other).st_mode | stat.S_IXUSR)
            out = compare(BENCH, other)
        self.assertTrue(re.search(r"over 2 rounds; signatures DIFFER;", out), out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    BENCH = os.path.abspath(sys.argv.pop(1))
    unittest.main()
