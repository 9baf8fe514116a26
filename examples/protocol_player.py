"""A player in Python that speaks the game server's protocol, so that the referee (or any
server) can run it like the C++ player: a skeleton to start a player of your own from.

    referee --games 2 --ends 1 "/usr/bin/python3 examples/protocol_player.py" build/pebbleton

(with PYTHONPATH=build/python in the referee's environment; the referee appends -g 1,
which this program ignores). Messages come on standard input, each ended by a zero
byte (a newline is accepted too); the program keeps the position and the clock the
server tells it and answers each GO with a BESTSHOT line. Only ISREADY and GO are
answered; the other messages update what the player knows, and unknown ones are skipped.

The choice here is a greedy one-stone look-ahead: a few draws and take-outs are
simulated without execution error and the one leaving the best score for the side to
move (as if the end ended there) is played. Replace choose() with your own policy: it
gets the whole known state, the position as a (16, 2) array in the sheet frame.
"""
import argparse
import sys
from dataclasses import dataclass, field
from typing import Iterator, List, Optional

import numpy as np

import pebbleton

TEE = (2.375, 4.88)


@dataclass
class Known:
    """What the server has told the player about the game so far."""
    shot: int = 0           # the stone about to be thrown, 0 to 15
    end: int = 0
    ends: int = 8
    to_move: int = 0        # the colour to throw: 0 black, 1 white
    position: np.ndarray = field(default_factory=lambda: np.zeros((16, 2)))
    time_left_ms: List[int] = field(default_factory=lambda: [0, 0])
    names: List[str] = field(default_factory=lambda: ["black", "white"])
    total: List[int] = field(default_factory=lambda: [0, 0])  # points so far, black and white


def messages(stream) -> Iterator[str]:
    """The messages of a byte stream, split at zero bytes and newlines."""
    buf = b""
    while True:
        chunk = stream.read1(4096) if hasattr(stream, "read1") else stream.read(4096)
        if not chunk:
            break
        buf += chunk
        parts = buf.replace(b"\n", b"\0").split(b"\0")
        buf = parts.pop()
        for p in parts:
            text = p.decode(errors="replace").strip()
            if text:
                yield text
    if buf.strip():
        yield buf.decode(errors="replace").strip()


def candidate_shots() -> np.ndarray:
    """A small fan of shots: draws around the tee and firmer throws, both spins."""
    shots = [(vx, vy, spin) for spin in (0, 1) for vx in (-1.2, -0.6, 0.0, 0.6, 1.2)
             for vy in (-29.0, -29.6, -30.2, -32.0)]
    return np.array(shots, dtype=np.float64)


def choose(k: Known) -> np.ndarray:
    """The shot to play in the known state: (vx, vy, spin)."""
    shots = candidate_shots()
    mask = np.zeros(16, dtype=bool)
    mask[:k.shot] = np.any(k.position[:k.shot] != 0.0, axis=1)
    after = pebbleton.simulate_many(k.position, shots, mask=mask, stone=k.shot)
    # The stones before this one and this one are in play unless they left it.
    first_colour = k.to_move if k.shot % 2 == 0 else 1 - k.to_move
    sign = 1 if k.to_move == 0 else -1  # score_end counts black's points
    scores = [sign * pebbleton.score_end(after.position[i], mask=after.in_play[i], first_colour=first_colour)
              for i in range(len(shots))]
    return shots[int(np.argmax(scores))]


def handle(text: str, k: Known) -> Optional[str]:
    """Updates k from one message; returns the reply to write, if any."""
    words = text.split()
    head, args = words[0].upper(), words[1:]
    if head == "ISREADY":
        return "READYOK"
    if head == "NEWGAME" and len(args) >= 2:
        k.names = args[:2]
        k.total = [0, 0]
    elif head == "SETSTATE" and len(args) >= 4:
        k.shot, k.end, k.ends, k.to_move = (int(a) for a in args[:4])
    elif head == "POSITION" and len(args) >= 32:
        k.position = np.array([float(a) for a in args[:32]]).reshape(16, 2)
    elif head == "TOTALSCORE" and len(args) >= 2:
        k.total = [int(args[0]), int(args[1])]
    elif head == "GO":
        k.time_left_ms = [int(float(a)) for a in args[:2]] if len(args) >= 2 else k.time_left_ms
        vx, vy, spin = choose(k)
        return f"BESTSHOT {vx:.6f} {vy:.6f} {int(spin)}"
    return None


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-g", type=int, default=1, help="games (the referee passes -g 1; ignored)")
    parser.parse_known_args(argv)
    known = Known()
    stdin = sys.stdin.buffer
    for text in messages(stdin):
        if text.upper().startswith("DISCONNECT"):
            break
        reply = handle(text, known)
        if reply is not None:
            sys.stdout.write(reply + "\n")
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
