"""Pebbleton: a fast curling simulator, the game's rules and a searching player.

Frames and units: positions are in the sheet frame, in metres: x across the sheet (the
centre line at x = 2.375), y along it (the tee at y = 4.88, the throw point at
y = 41.28); stones travel towards decreasing y. A position is a (16, 2) array whose row i
is stone i of the end, the i-th thrown: even stones belong to the side that throws first
(without the hammer), odd ones to the side with the hammer. A stone not thrown yet or
out of play sits at (0, 0), as the game server sends it. A shot is (vx, vy, spin): the
velocity in m/s at release (vy < 0 towards the house) and the spin, 0 or 1.

Colours are 0 (black) and 1 (white); black throws first in the first end.

Functions: simulate, simulate_many, score_end, execution_error, error_offsets and
sample_errors (the execution error as an explicit chance outcome).
Classes: Game (the referee's game), Player (the searching player: choose, analyse),
CurlingEnv (a Game in the reset/step shape of reinforcement-learning environments, with
its action and observation spaces in pebbleton.spaces), CurlingAEC (both sides as two
agents, zero-sum rewards), VersusEnv (one side against a fixed opponent), VectorEnv
(several environments stepped together on threads), ProtocolPlayer
(any program of the game server's protocol as a player); play_match (two players over
the referee's pairs of games, with its statistics and record).
Results: SimulationResult, Choice, Analysis, Candidate (named tuples; they pickle).

Bad input raises ValueError (wrong shapes, values that are not finite or out of range,
stones outside the play area or overlapping, unknown model names) or TypeError (not
numbers at all; a fraction where a whole number is wanted). Every call that computes
releases the GIL. Game, Player and every result pickle and copy, so work can be spread
over processes (multiprocessing); different Players also search at the same time from
several threads of one process.
"""
# NumPy first: the compiled part sets up NumPy's C interface when it is imported.
import numpy as _numpy  # noqa: F401
from typing import Any, Dict, List, NamedTuple, Optional

from pebbleton import _core
from pebbleton._core import (MAX_CANDIDATES, MAX_NODES, MAX_NOISE, MAX_SHOT_SPEED, MODELS, NO_CLOCK_BUDGET_MS, Game,
                             Player, __version__)

BLACK = 0
WHITE = 1


class SimulationResult(NamedTuple):
    """Where a shot left the stones.

    position: (16, 2), or (N, 16, 2) from simulate_many; (0, 0) for a stone not in play.
    in_play: (16,) or (N, 16) booleans.
    left_play: stones on the sheet before, or the thrown one, that are out of play after.
    """
    position: _numpy.ndarray
    in_play: _numpy.ndarray
    left_play: _numpy.ndarray


class Choice(NamedTuple):
    """A player's decision (Player.choose).

    shot: (vx, vy, spin) as the game reads the reply.
    source: 'opening' (the opening rules), 'killer' (a decisive shot found before the
    search) or 'search'.
    value: the search's value of the chosen shot for the side to move (None unless source
    is 'search'), in the search's standardised units: 0 an average end, 0.5 one standard
    deviation (Player.analyse says more; values past 1 occur).
    candidates: the search's best root candidates, best first, as Candidates (as
    Player.analyse gives them): at most five, the ones the analysis log lists; empty
    unless the search chose.
    log: the whole analysis-log record of the request (a dict).
    """
    shot: _numpy.ndarray
    source: str
    value: Optional[float]
    candidates: List[Dict[str, Any]]
    log: Dict[str, Any]


class Candidate(NamedTuple):
    """One root candidate of a search (Player.analyse).

    shot: (vx, vy, spin), the centre of the candidate's region of the shot grid.
    visits: the search's decayed visit weight of the candidate (older visits count less;
    4 before its first visit).
    value: the mean playout reward of its best quarter, for the side to move, in the
    search's standardised units (see Player.analyse).
    win_probability: value read as the side to move's chance of winning the game (see
    Player.analyse; None for a candidate never visited).
    expected_points: value read as the points the side to move expects from the end, while
    the search counts points (more than four ends left); else None.
    killer: True for a region around a shot aimed at a stone, False for a quarter of the grid.
    level: the region's size, 2**level grid steps across.
    iterations: the iterations that went through the candidate, counted whole (over all
    the candidates they add up to the search's iterations).
    lower_bound: value less final_lcb_width (a --param, 1 by default) standard errors of
    its best quarter's playout values, a lower confidence bound; value itself before any.
    lower_bound_win_probability: lower_bound read as win_probability is (None likewise).
    """
    shot: _numpy.ndarray
    visits: float
    value: float
    win_probability: Optional[float]
    expected_points: Optional[float]
    killer: bool
    level: int
    iterations: int
    lower_bound: float = 0.0
    lower_bound_win_probability: Optional[float] = None


class Analysis(NamedTuple):
    """A search of one position (Player.analyse).

    shot: the shot the search chose, (vx, vy, spin).
    source: 'search' (analyse searches every position).
    value: the chosen candidate's value (None for 'killer').
    win_probability: the same as a chance of winning for the side to move, and
    expected_points as the end's points it expects (None for 'killer'; expected_points
    None in the last four ends).
    candidates: up to k Candidates (all with k=None), best value first.
    iterations: the iterations the search ran.
    log: the analysis-log record of the request (a dict), as Choice.log.
    rule_source: what the player itself plays here without a search: 'opening' (the
    opening rules, the first four stones of an end), 'killer' (a decisive shot on an
    empty sheet), or None where it searches; rule_shot that shot (None likewise).
    """
    shot: _numpy.ndarray
    source: str
    value: Optional[float]
    win_probability: Optional[float]
    expected_points: Optional[float]
    candidates: List[Candidate]
    iterations: int
    log: Dict[str, Any]
    rule_source: Optional[str] = None
    rule_shot: Optional[_numpy.ndarray] = None


# The functions in Python around the compiled ones: real signatures for help() and
# inspect, and functions that pickle by name (multiprocessing sends them to workers).
def simulate(position, shot, *, mask=None, stone=None, model: str = "closed-form",
             sub_steps: int = 1) -> SimulationResult:
    return _core.simulate(position, shot, mask=mask, stone=stone, model=model, sub_steps=sub_steps)


def simulate_many(position, shots, *, mask=None, stone=None, model: str = "closed-form",
                  sub_steps: int = 1) -> SimulationResult:
    return _core.simulate_many(position, shots, mask=mask, stone=stone, model=model, sub_steps=sub_steps)


def score_end(position, *, mask=None, first_colour: int = 0) -> int:
    return _core.score_end(position, mask=mask, first_colour=first_colour)


def execution_error(shot, rng_seed: int, *, pair: int = 1, end: int = 0, stone: int = 0,
                    scale: float = 1.0) -> _numpy.ndarray:
    return _core.execution_error(shot, rng_seed, pair=pair, end=end, stone=stone, scale=scale)


def error_offsets(normals, *, scale: float = 1.0) -> _numpy.ndarray:
    return _core.error_offsets(normals, scale=scale)


def sample_errors(rng: _numpy.random.Generator, size=None, *, scale: float = 1.0) -> _numpy.ndarray:
    """Draws execution errors from the game's distribution with a NumPy generator: (2,)
    for size None, else size + (2,) velocity offsets (dvx, dvy) to pass to
    Game.step(shot, error=...). scale as Game's noise (1 the game's error)."""
    shape = (2,) if size is None else tuple(_numpy.atleast_1d(size)) + (2,)
    return _core.error_offsets(rng.standard_normal(shape), scale=scale)


def _doc_of(compiled):
    # pybind11 puts the signature line first; the text follows a blank line.
    return compiled.__doc__.split("\n", 2)[2] if compiled.__doc__.startswith(compiled.__name__) else compiled.__doc__


for _f in (simulate, simulate_many, score_end, execution_error, error_offsets):
    _f.__doc__ = _doc_of(getattr(_core, _f.__name__))
for _cls in (Game, Player):
    _cls.__module__ = "pebbleton"
del _cls, _f

from pebbleton import spaces  # noqa: E402
from pebbleton.env import CurlingEnv  # noqa: E402  (it uses the names above)
from pebbleton.multi import CurlingAEC, VersusEnv  # noqa: E402
from pebbleton.vector import VectorEnv  # noqa: E402
from pebbleton.protocol import ProtocolError, ProtocolPlayer  # noqa: E402
from pebbleton.match import MatchResult, pair_statistics, play_match  # noqa: E402

__all__ = ["Analysis", "BLACK", "Candidate", "Choice", "CurlingAEC", "CurlingEnv", "Game", "MAX_CANDIDATES",
           "MAX_NODES", "MAX_NOISE", "MAX_SHOT_SPEED", "MODELS", "MatchResult", "NO_CLOCK_BUDGET_MS", "Player",
           "ProtocolError", "ProtocolPlayer", "SimulationResult", "VectorEnv", "VersusEnv", "WHITE", "__version__",
           "error_offsets", "execution_error", "pair_statistics", "play_match", "sample_errors", "score_end",
           "simulate", "simulate_many", "spaces"]
