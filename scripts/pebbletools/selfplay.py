#!/usr/bin/env python3
"""Self-play games for training data: the referee plays the player against itself (or
against another player command) at a fixed iteration budget, and scripts/positions turns
the record into training positions.

  scripts/selfplay --out DIR [--games N] [--ends E] [--seed S] [--nodes N] [--jobs J]
                   [--resume] [--shard I/N] [--player CMD] [--opponent CMD]
                   [--referee PROGRAM] [--positions OUT.npz]

Both players search --nodes iterations a shot (default 1000) on one thread, seeded 1 and
2, so a game does not depend on the machine's load and every rerun plays the same games;
the referee's execution errors (--seed) are shared by both games of a pair. --player
replaces the player's command (default build/pebbleton next to this script), --opponent
player 2's (default the same player seeded 2). The run is the referee's own: --resume
finishes the match in DIR, --shard I/N plays one machine's share (combine the folders
with `referee merge --out DIR DIR1 DIR2 ...`), and the referee prints its progress line.
With --positions, the finished record is written as training positions (see
scripts/positions for the format).

The command it runs is printed first, so that a run can be repeated by hand.
"""
import argparse
import os
import shlex
import subprocess
import sys

from pebbletools import ROOT


def referee_command(a):
    player = a.player or f"{os.path.join(ROOT, 'build', 'pebbleton')}"
    p1 = f"{player} --threads 1 --nodes {a.nodes} --seed 1"
    p2 = a.opponent or f"{player} --threads 1 --nodes {a.nodes} --seed 2"
    cmd = [a.referee or os.path.join(ROOT, "build", "referee"), "--games", str(a.games), "--ends", str(a.ends),
           "--seed", str(a.seed), "--jobs", str(a.jobs), "--out", a.out]
    if a.resume:
        cmd.append("--resume")
    if a.shard:
        cmd += ["--shard", a.shard]
    return cmd + [p1, p2]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="the referee's folder")
    ap.add_argument("--games", type=int, default=4000)
    ap.add_argument("--ends", type=int, default=8)
    ap.add_argument("--seed", type=int, default=101, help="the referee's execution-error seed")
    ap.add_argument("--nodes", type=int, default=1000, help="search iterations per shot")
    ap.add_argument("--jobs", type=int, default=2, help="games at once (one thread each: up to the cores)")
    ap.add_argument("--resume", action="store_true", help="finish the match in --out")
    ap.add_argument("--shard", help="I/N: play only this machine's share of the pairs")
    ap.add_argument("--player", help="the player's program (default build/pebbleton)")
    ap.add_argument("--opponent", help="player 2's whole command line instead of the player seeded 2")
    ap.add_argument("--referee", help="the referee's program (default build/referee)")
    ap.add_argument("--positions", help="write the record's training positions to this .npz")
    a = ap.parse_args(argv)
    cmd = referee_command(a)
    print(" ".join(shlex.quote(w) for w in cmd), flush=True)
    rc = subprocess.call(cmd)
    if rc != 0:
        return rc
    if a.positions:
        return subprocess.call([os.path.join(ROOT, "scripts", "positions"), a.positions, a.out])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
