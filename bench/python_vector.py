"""Steps per second of VectorEnv against one CurlingEnv stepped alone: the same random
draws and take-outs, 8 environments stepped in turn (threads=1) and on 2 and 4 threads
(the simulator releases the GIL while it throws; the rest of a step is Python).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_vector.py [--steps 4000]

Prints the load (/proc/loadavg) beside each figure: compare the ratios within one run,
not the rates across runs.
"""
import argparse
import pathlib
import sys
import time

import numpy as np

# This folder holds the package's sources without its compiled part: import the built one.
sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != pathlib.Path(__file__).resolve().parent]
import pebbleton  # noqa: E402


def load():
    return pathlib.Path("/proc/loadavg").read_text().split()[0]


def shots(n, seed):
    rng = np.random.default_rng(seed)
    return np.column_stack([rng.uniform(-2.0, 2.0, n), rng.uniform(-34.0, -28.5, n), rng.integers(0, 2, n)])


def single_rate(steps):
    env = pebbleton.CurlingEnv(1, 1)
    env.reset(seed=1)
    a = shots(steps, 1)
    t0 = time.perf_counter()
    for k in range(steps):
        if env.step(a[k])[2]:
            env.reset()
    return steps / (time.perf_counter() - t0)


def vector_rate(steps, n, threads):
    with pebbleton.VectorEnv(n, threads=threads, ends=1, seed=1) as vec:
        vec.reset()
        rounds = max(1, steps // n)
        a = shots(rounds * n, 2).reshape(rounds, n, 3)
        t0 = time.perf_counter()
        for r in range(rounds):
            vec.step(a[r])
        return rounds * n / (time.perf_counter() - t0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--steps", type=int, default=4000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    single_rate(200)  # builds the tables once
    print(f"{'round':>5} {'what':<28}{'steps/s':>10}{'ratio':>8}   load")
    for r in range(args.rounds):
        # Each round measures one environment again, so every ratio is within a round.
        base = single_rate(args.steps)
        print(f"{r:>5} {'one CurlingEnv':<28}{base:>10.0f}{1.0:>8.2f}   {load()}")
        for threads in (1, 2, 4):
            rate = vector_rate(args.steps, 8, threads)
            print(f"{r:>5} {f'VectorEnv(8, threads={threads})':<28}{rate:>10.0f}{rate / base:>8.2f}   {load()}")


if __name__ == "__main__":
    main()
