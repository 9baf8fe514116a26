"""Two Players searching at once: the same searches (one worker each, a fixed number of
iterations, a fixed seed) run by two Players in two Python threads against the two one
after the other, in rounds that alternate the order. Each Player searches in its own
tables, so on two idle cores the two threads take about half the time of the sequence;
with the search's state shared by the process they would take turns (ratio 1).

    PYTHONPATH=build/python /usr/bin/python3 bench/players.py [rounds] [nodes]

Prints the load (/proc/loadavg) beside each figure: compare the ratios, not the times.
"""
import pathlib
import sys
import threading
import time

import pebbleton

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
nodes = int(sys.argv[2]) if len(sys.argv) > 2 else 20000


def load():
    return pathlib.Path("/proc/loadavg").read_text().split()[0]


# A position past the opening rules (stone 7 of the first end), stones in and around the house.
game = pebbleton.Game(ends=2, seed=9, pair=4)
for k in range(7):
    game.step((-1.0 + 0.2 * k, -29.5, k % 2))

players = [pebbleton.Player(threads=1, nodes=nodes, seed=s) for s in (5, 6)]
for p in players:
    p.choose(game)  # the first search also backs each Player's tables with memory

results = {}


def search(k, tag):
    results[(tag, k)] = players[k].choose(game).shot


def in_sequence(tag):
    t0 = time.perf_counter()
    search(0, tag)
    search(1, tag)
    return time.perf_counter() - t0


def in_threads(tag):
    threads = [threading.Thread(target=search, args=(k, tag)) for k in range(2)]
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - t0


print(f"two Players, 1 worker each, {nodes} iterations a search")
print(f"{'round':<7}{'sequence s':>12}{'load':>7}{'threads s':>12}{'load':>7}{'ratio':>8}")
ratios = []
for r in range(rounds):
    order = [("seq", in_sequence), ("thr", in_threads)]
    if r % 2:
        order.reverse()
    took = {}
    for name, run in order:
        took[name] = (run(f"{name}{r}"), load())
    ratio = took["seq"][0] / took["thr"][0]
    ratios.append(ratio)
    print(f"{r:<7}{took['seq'][0]:>12.3f}{took['seq'][1]:>7}{took['thr'][0]:>12.3f}{took['thr'][1]:>7}{ratio:>8.2f}")
print(f"median ratio sequence/threads {sorted(ratios)[len(ratios) // 2]:.2f} "
      f"(2 on two idle cores, 1 if the searches took turns)")
