"""Throughput of pebbleton.simulate_many against the same closed-form shots played by a
plain C++ loop (build/python/python_fastsim_values --time: a board copy and a simulation
per shot, as the search plays them); and the GIL: two Python threads calling
simulate_many at once against the same calls one after the other.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_simulate.py [build]

Prints the load (/proc/loadavg) beside the figures: compare the ratios, not the rates.
"""
import pathlib
import subprocess
import sys
import threading
import time

import numpy as np

import pebbleton

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")

# A crowded house, stone 7 to throw; draws, taps and take-outs across the house.
position = np.zeros((16, 2))
position[:7] = [(2.375, 4.88), (2.10, 5.60), (2.70, 4.20), (2.40, 7.50), (1.90, 4.70), (2.90, 5.30), (2.25, 9.00)]
rng = np.random.default_rng(1)
n = 20000
shots = np.column_stack([rng.uniform(-2.0, 2.0, n), rng.uniform(-34.0, -28.5, n), rng.integers(0, 2, n)])


def rate(run, count, min_seconds=1.0):
    done, t0 = 0, time.perf_counter()
    while True:
        run()
        done += count
        elapsed = time.perf_counter() - t0
        if elapsed >= min_seconds:
            return done / elapsed


def load():
    return pathlib.Path("/proc/loadavg").read_text().split()[0]


text = "".join("7 " + " ".join(repr(float(v)) for v in position.ravel()) + f" {vx!r} {vy!r} {int(s)}\n"
               for vx, vy, s in shots)
pebbleton.simulate(position, shots[0], stone=7)  # builds the tables once
print(f"load {load()}")
# Rounds alternate the two sides, so that both see the same load; the ratio of each
# round and their median are printed.
ratios = []
print(f"{'closed-form shots/s':<24}{'C++ loop':>12}{'simulate_many':>16}{'ratio':>8}")
for _ in range(5):
    cxx = float(subprocess.run([str(build / "python" / "python_fastsim_values"), "--time"], input=text, text=True,
                               capture_output=True, check=True).stdout.split()[1])
    py = rate(lambda: pebbleton.simulate_many(position, shots, stone=7), n)
    ratios.append(py / cxx)
    print(f"{'':<24}{cxx:>12.0f}{py:>16.0f}{py / cxx:>8.2f}")
print(f"{'median ratio':<52}{sorted(ratios)[2]:>8.2f}")
for model, count in (("board", n), ("rigid-body", 400)):
    r = rate(lambda: pebbleton.simulate_many(position, shots[:count], stone=7, model=model), count)
    print(f"{model + ' shots/s':<24}{'':>12}{r:>16.0f}")

# The GIL: the same two calls in two threads, then one after the other.
half = shots[:10000]


def one():
    pebbleton.simulate_many(position, half, stone=7)


t0 = time.perf_counter()
one()
one()
sequence = time.perf_counter() - t0
threads = [threading.Thread(target=one) for _ in range(2)]
t0 = time.perf_counter()
for t in threads:
    t.start()
for t in threads:
    t.join()
parallel = time.perf_counter() - t0
print(f"two calls: in sequence {sequence:.3f} s, in two threads {parallel:.3f} s, "
      f"ratio {sequence / parallel:.2f} (2 on two idle cores, 1 if the GIL were held)")
print(f"load {load()}")
