#!/usr/bin/env python3
"""Stands between the referee and a player and records what the player reads.

usage: capture.py LOG_PREFIX PLAYER [ARGS...]

Every read from standard input is passed on to the player unchanged and appended to
LOG_PREFIX.<pid> followed by one 0x01 byte, the read separator of the fuzz harness's
input format, so a recorded match replays with the same read boundaries.
"""
import os
import subprocess
import sys


def main():
    prefix, cmd = sys.argv[1], sys.argv[2:]
    player = subprocess.Popen(cmd, stdin=subprocess.PIPE)
    with open(f"{prefix}.{os.getpid()}", "wb") as log:
        while True:
            chunk = os.read(0, 1024)
            if not chunk:
                break
            log.write(chunk + b"\x01")
            log.flush()
            try:
                player.stdin.write(chunk)
                player.stdin.flush()
            except BrokenPipeError:
                break
    try:
        player.stdin.close()
    except BrokenPipeError:
        pass
    sys.exit(player.wait())


if __name__ == "__main__":
    main()
