"""ProtocolPlayer: any program that speaks the game server's protocol, as a player in
Python (Player's choose(game), so it plays in VersusEnv or against a Player)."""
import os
import re
import select
import shlex
import subprocess
import time
from typing import Dict, List, Optional, Sequence, Union

import numpy as np

DEFAULT_TIME_MS = 120000  # each side's clock when choose() is given none: a referee match's default
_BEST_SHOT = re.compile(rb"BESTSHOT\s+(\S+)\s+(\S+)\s+(\S+)", re.IGNORECASE)
_SEPARATORS = b" \t\r\n\0"


class ProtocolError(RuntimeError):
    """The program did not answer as the protocol asks (it exited, was silent past the
    deadline, or sent a reply that is not a shot)."""


class ProtocolPlayer:
    """A program of the game server's protocol, run as a child process.

    ProtocolPlayer(command, *, name=None, cwd=None, env=None, ready_timeout=10.0,
                   reply_timeout=None, time_ms=DEFAULT_TIME_MS)

    command: the program and its arguments, a list or one string split as a shell
    would. The program starts at the first choose() and answers ISREADY; each choose()
    then tells it the game as a server would: NEWGAME and the finished ends' SETSTATE
    and SCORE when the game is new to it, the SCORE of each end finished since its last
    stone, then SETSTATE, POSITION and GO, and reads its BESTSHOT. A game is the same one
    while its seed, pair and ends agree and its finished ends extend what the program
    was told; anything else starts a new game.

    choose(game, time_left_ms=None) returns a Choice(shot, "protocol", None, [], log), log
    holding the reply's text and the time it took. The clock the program sees is
    time_left_ms for both sides (None: time_ms). reply_timeout (seconds, None for no
    limit) bounds the wait for a reply. close() (or the with statement) sends DISCONNECT
    and waits for the program to exit, stopping it after two seconds.
    """

    def __init__(self, command: Union[str, Sequence[str]], *, name: Optional[str] = None, cwd=None,
                 env: Optional[Dict[str, str]] = None, ready_timeout: float = 10.0,
                 reply_timeout: Optional[float] = None, time_ms: int = DEFAULT_TIME_MS):
        self.command: List[str] = shlex.split(command) if isinstance(command, str) else [str(w) for w in command]
        if not self.command:
            raise ValueError("command must name a program")
        self.name = name or os.path.basename(self.command[0])
        self.cwd, self.env = cwd, env
        self.ready_timeout, self.reply_timeout, self.time_ms = ready_timeout, reply_timeout, int(time_ms)
        self._process: Optional[subprocess.Popen] = None
        self._told = None  # (seed, pair, regular ends, end scores told) of the game the program follows

    # The process.
    def _start(self) -> None:
        self._process = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, cwd=self.cwd, env=self.env)
        self._told = None
        self._send("ISREADY", before="READYOK")
        self._read_until(lambda buf: b"READYOK" in buf.upper(), self.ready_timeout, "READYOK")

    def _send(self, *messages: str, before: Optional[str] = None) -> None:
        # before: the reply awaited next; a program that has exited by the time its input
        # breaks is said to have exited before it, as when its output ends first.
        data = b"".join(m.encode() + b"\0" for m in messages)
        try:
            self._process.stdin.write(data)
            self._process.stdin.flush()
        except (BrokenPipeError, OSError) as e:
            if before is not None:
                try:
                    code = self._process.wait(timeout=1.0)
                except subprocess.TimeoutExpired:
                    code = None
                if code is not None:
                    raise ProtocolError(f"{self.name} exited before {before} (exit {code})") from None
            raise ProtocolError(f"{self.name} stopped reading its input ({e})") from None

    def _read_until(self, done, timeout: Optional[float], what: str) -> bytes:
        out = self._process.stdout
        buf = b""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            if done(buf):
                return buf
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                raise ProtocolError(f"{self.name}: no {what} within {timeout} s (got {buf[-200:]!r})")
            ready, _, _ = select.select([out], [], [], left)
            if not ready:
                continue
            chunk = os.read(out.fileno(), 65536)
            if not chunk:
                raise ProtocolError(f"{self.name} exited before {what} (got {buf[-200:]!r})")
            buf += chunk

    def _reply(self) -> bytes:
        # A reply has no terminator: it is whole once its spin is followed by a separator,
        # or when nothing more comes for 50 ms after the spin.
        def whole(buf: bytes) -> bool:
            m = _BEST_SHOT.search(buf)
            if not m:
                return False
            if m.end() < len(buf) and buf[m.end():m.end() + 1] in [bytes([c]) for c in _SEPARATORS]:
                return True
            ready, _, _ = select.select([self._process.stdout], [], [], 0.05)
            return not ready
        return self._read_until(whole, self.reply_timeout, "BESTSHOT")

    # The game as a server tells it.
    def _tell(self, game) -> List[str]:
        scores = list(game.end_scores)
        key = (game.seed, game.pair, game.regular_ends)
        messages: List[str] = []
        told = self._told
        if told is None or told[0] != key or scores[:len(told[1])] != told[1]:
            messages.append(f"NEWGAME {self.name.replace(' ', '_')} opponent")
            told = (key, [])
        # The finished ends not told yet, as the referee tells a game's earlier ends.
        black = white = 0
        hammer = 1
        for e, v in enumerate(scores):
            first = 1 - hammer
            black, white = black + max(v, 0), white + max(-v, 0)
            if e >= len(told[1]):
                empty = " ".join(["0 0"] * 16)
                messages += [f"SETSTATE 0 {e} {game.regular_ends} {first}", f"POSITION {empty}",
                             f"SCORE {v}", f"TOTALSCORE {black} {white}"]
            if v != 0:
                hammer = 0 if v > 0 else 1
        self._told = (key, scores)
        return messages

    def choose(self, game, time_left_ms: Optional[int] = None):
        from pebbleton import Choice  # the package imports this module
        if game.over:
            raise RuntimeError("the game is over: there is no shot to choose")
        if self._process is None or self._process.poll() is not None:
            self._start()
        ms = self.time_ms if time_left_ms is None else max(1, int(time_left_ms))
        position = " ".join(f"{float(np.float32(v)):.9g}" for v in np.asarray(game.position).ravel())
        messages = self._tell(game) + [f"SETSTATE {game.stone} {game.end} {game.ends} {game.to_move}",
                                       f"POSITION {position}", f"GO {ms} {ms}"]
        started = time.monotonic()
        self._send(*messages, before="BESTSHOT")
        text = self._reply()
        elapsed_ms = (time.monotonic() - started) * 1000.0
        m = _BEST_SHOT.search(text)
        try:
            vx, vy, spin = float(m.group(1)), float(m.group(2)), int(m.group(3))
        except ValueError:
            raise ProtocolError(f"{self.name}: malformed reply {text!r}") from None
        shot = np.array([np.float32(vx), np.float32(vy), spin], dtype=np.float64)
        from pebbleton.spaces import ShotSpace
        if shot not in ShotSpace():
            raise ProtocolError(f"{self.name}: the reply {text!r} is not a shot the game accepts")
        return Choice(shot, "protocol", None, [], {"reply": text.decode(errors="replace"), "time_ms": elapsed_ms})

    def close(self) -> None:
        p, self._process = self._process, None
        if p is None:
            return
        try:
            p.stdin.write(b"DISCONNECT\0")
            p.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        try:
            p.wait(timeout=2.0)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        p.stdout.close()

    def __enter__(self) -> "ProtocolPlayer":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # noqa: BLE001 - nothing to do at interpreter exit
            pass

    def __repr__(self) -> str:
        return f"<pebbleton.ProtocolPlayer {' '.join(map(shlex.quote, self.command))}>"
