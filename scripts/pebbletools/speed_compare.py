#!/usr/bin/env python3
"""Search speed of two builds, compared on a shared, noisy machine.

Runs the fixed-iteration searches of two bench_search programs (OLD and NEW) one after
the other, in rounds ordered ABBA (old first in odd rounds, new first in even ones), so
that a drift of the machine's speed over the run falls on both alike. Each run does the
same work in both programs when they behave alike (the signature lines must agree; a
difference is reported, since the two then did different work). Per round the speed
ratio is NEW/OLD of the iterations per second of the three mid-game positions (early end,
guards, crowded house), their geometric mean; over the rounds the script prints the
geometric mean of those ratios with a 95% interval (Student's t on the logarithms), and
the load average before and after.

  scripts/speed-compare [--rounds R] [--batches N] [--contact-model M] OLD NEW

OLD and NEW are bench_search programs (copy the old one aside before rebuilding); each
run's results are kept by its side, so OLD and NEW may be the same program.
--batches N is passed to bench_search as its fixed-search size (16 iterations a batch;
default 1500); --contact-model M is passed to both (the searches then use contact model
M; without it each uses its default). The early end is searched first in every run, so its figure also holds
the run's first touches of the search tables; it is compared like the others.

Output lines (other tools read them):
  round K  old RATE RATE RATE  new RATE RATE RATE  ratio X
  speed new/old X (95%: LO to HI) over R rounds; signatures agree|DIFFER; load A -> B
"""
import argparse
import math
import re
import subprocess
import sys

from pebbletools import referee

POSITIONS = ("early end", "guards", "crowded house")

# Two-sided 95% quantiles of Student's t for 1..30 degrees of freedom.
T95 = [12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179,
       2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064,
       2.060, 2.056, 2.052, 2.048, 2.045, 2.042]


def t95(df):
    return T95[df - 1] if df <= len(T95) else 1.96


def load():
    return referee.load_averages()


def parse(text):
    """(rates of POSITIONS, signature) from bench_search's fixed-search output."""
    rates = {}
    for line in text.splitlines():
        for name in POSITIONS:
            if line.startswith(name + " ") and line.rstrip().endswith("it/s"):
                rates[name] = float(line.split()[-2])
    m = re.search(r"^signature ([0-9a-f]+)", text, re.M)
    if len(rates) != len(POSITIONS) or not m:
        raise ValueError("no fixed-search table in bench_search output")
    return [rates[n] for n in POSITIONS], m.group(1)


def interval(logs):
    """Geometric mean of exp(logs) and its 95% interval (None bounds for one round)."""
    n = len(logs)
    mean = sum(logs) / n
    if n < 2:
        return math.exp(mean), None, None
    sd = math.sqrt(sum((x - mean) ** 2 for x in logs) / (n - 1))
    half = t95(n - 1) * sd / math.sqrt(n)
    return math.exp(mean), math.exp(mean - half), math.exp(mean + half)


def run(bench, batches, model=None):
    model_args = ["--contact-model", model] if model else []
    out = subprocess.run([bench] + model_args + ["0", str(batches)], capture_output=True, text=True, check=True)
    return parse(out.stdout)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--batches", type=int, default=1500)
    ap.add_argument("--contact-model")
    ap.add_argument("old")
    ap.add_argument("new")
    a = ap.parse_args(argv)
    if a.rounds < 1 or a.batches < 1:
        ap.error("--rounds and --batches must be at least 1")
    benches = (a.old, a.new)  # by side: 0 old, 1 new (the same program may be on both)
    start = load()
    logs, same = [], True
    for k in range(1, a.rounds + 1):
        got = [None, None]
        for side in ((0, 1) if k % 2 else (1, 0)):
            got[side] = run(benches[side], a.batches, a.contact_model)
        (old, so), (new, sn) = got
        same = same and so == sn
        r = math.exp(sum(math.log(n / o) for n, o in zip(new, old)) / len(old))
        logs.append(math.log(r))
        print("round %d  old %s  new %s  ratio %.3f" % (
            k, " ".join("%.0f" % x for x in old), " ".join("%.0f" % x for x in new), r), flush=True)
    g, lo, hi = interval(logs)
    ci = "(95%%: %.3f to %.3f)" % (lo, hi) if lo is not None else "(95%: one round, no interval)"
    print("speed new/old %.3f %s over %d rounds; signatures %s; load %s -> %s" % (
        g, ci, a.rounds, "agree" if same else "DIFFER", start, load()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
