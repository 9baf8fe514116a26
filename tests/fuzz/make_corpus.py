#!/usr/bin/env python3
"""Makes the fuzz seed corpus from real matches on the local referee.

usage: make_corpus.py BUILD_DIR OUT_DIR

Plays two short matches (the player against drawbot and against itself) with every
player behind capture.py, then cuts each player's recorded input into one file per end:
the reads before the first end (ready check, new game) followed by the reads of that
end, up to the next end. Reads keep their recorded boundaries (0x01 between them).
"""
import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def play(build, tmp, name, opponent_is_self, seed):
    capture = f"python3 {HERE}/capture.py {tmp}/{name}"
    player = f"{capture} {build}/pebbleton"
    other = player if opponent_is_self else f"{capture} {build}/drawbot"
    subprocess.run([f"{build}/referee", "--games", "2", "--ends", "2", "--time-ms", "20000",
                    "--seed", str(seed), "--quiet", "--out", f"{tmp}/{name}-out", player, other],
                   check=True, stdout=subprocess.DEVNULL)


def cut(path, out_dir, stem):
    reads = [r for r in open(path, "rb").read().split(b"\x01") if r]
    # An end starts at the first stone message after a new game or a score.
    starts, between_ends = [], True
    for i, r in enumerate(reads):
        if b"NEWGAME" in r or b"SCORE" in r:
            between_ends = True
        elif between_ends and b"SETSTATE" in r:
            starts.append(i)
            between_ends = False
    if not starts:
        return
    header = reads[:starts[0]]
    bounds = starts + [len(reads)]
    for k in range(len(starts)):
        piece = header + reads[bounds[k]:bounds[k + 1]]
        with open(os.path.join(out_dir, f"{stem}-end{k + 1}"), "wb") as f:
            f.write(b"\x01".join(piece) + b"\x01")


def main():
    build, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        play(build, tmp, "vs-drawbot", False, 3)
        play(build, tmp, "vs-self", True, 5)
        for n, path in enumerate(sorted(glob.glob(f"{tmp}/*.[0-9]*"))):
            name = os.path.basename(path).split(".")[0]
            cut(path, out_dir, f"{name}-p{n % 2 + 1}")


if __name__ == "__main__":
    main()
