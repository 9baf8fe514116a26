"""CurlingEnv: a Game in the shape of a reinforcement-learning environment (the
reset/step conventions of Gymnasium, without depending on it)."""
from typing import Any, Dict, Optional, Tuple

import numpy as np

from pebbleton._core import MAX_SHOT_SPEED, Game

# The observation: one float64 vector, the fields in this order.
OBSERVATION_FIELDS = (
    ("position", 32),  # the 16 stones' (x, y), row-major as Game.position; (0, 0) not in play
    ("in_play", 16),   # 1.0 for a stone in play
    ("stone", 1),      # the stone to throw, 0-15
    ("end", 1),        # the end being played, from 0
    ("ends", 1),       # ends the game runs to (one more after a tie)
    ("to_move", 1),    # colour to throw: 0 black, 1 white (0 once the game is over)
    ("hammer", 1),     # colour with the hammer in this end
    ("score", 2),      # black's and white's points
)
OBSERVATION_SIZE = sum(n for _, n in OBSERVATION_FIELDS)
# Bounds of each observation entry: the sheet is 4.75 m wide and the throw point lies at
# y = 41.28; a game runs to at most 11 ends; an end scores at most 8 points.
OBSERVATION_LOW = np.zeros(OBSERVATION_SIZE)
OBSERVATION_HIGH = np.concatenate([np.tile([4.75, 41.28], 16), np.ones(16), [15, 10, 11, 1, 1, 88, 88]])
# The action (vx, vy, spin): each speed component within the game's speed limit (the
# speed itself must be too), spin 0 or 1.
ACTION_LOW = np.array([-MAX_SHOT_SPEED, -MAX_SHOT_SPEED, 0.0])
ACTION_HIGH = np.array([MAX_SHOT_SPEED, MAX_SHOT_SPEED, 1.0])


class CurlingEnv:
    """A Game under the referee's rules as an environment in the usual shape.

    CurlingEnv(ends=8, seed=1, *, noise=1.0, reward="points", game=None)

    reset(seed=None, options=None) -> (observation, info) starts a game: with seed, the
    execution errors of a referee match with that --seed (pair 1); without, the next pair
    of the current seed (pair 1 at the first reset), so every reset plays new errors and
    a run repeats exactly.
    step(action) -> (observation, reward, terminated, truncated, info) throws the stone of
    the side to move; action is (vx, vy, spin) as for Game.step. Both sides play through
    the same environment: the reward is for the side that threw the stone (info["colour"]).
    reward="points": the points of the end the stone closed, from the thrower's side
    (+n when the thrower's side scored n, -n when the other side did), 0 for the other
    15 stones of an end; summed from black's side (white's rewards negated), a game's
    rewards add up to black's points less white's. reward="win": 0 until the game's last stone, then +1 when the thrower's
    side won, -1 when it lost, 0 for a draw. terminated is True once the game is over;
    truncated is always False (every game ends).

    The observation is a float64 vector of OBSERVATION_SIZE entries laid out as
    OBSERVATION_FIELDS says, within observation_low .. observation_high; the action lies
    within action_low .. action_high. info holds to_move, stone, end, score (black, white),
    and after a step colour (the thrower), executed (the shot after the execution error),
    guard_rule, position and in_play after the shot (at an end's last stone the end's
    final position, while the observation shows the next end's empty sheet), end_score
    (black's points of an end just closed, else None), winner.

    env.game is the Game itself (Player.choose(env.game) works on it). clone() copies
    the environment with its game; CurlingEnv(game=Game.from_state(...)) starts from any
    state, and reset() then starts a new game with that game's settings.
    """

    observation_low = OBSERVATION_LOW
    observation_high = OBSERVATION_HIGH
    action_low = ACTION_LOW
    action_high = ACTION_HIGH

    def __init__(self, ends: int = 8, seed: int = 1, *, noise: float = 1.0, reward: str = "points",
                 game: Optional[Game] = None):
        if reward not in ("points", "win"):
            raise ValueError(f"reward must be 'points' or 'win', got {reward!r}")
        self.reward_kind = reward
        self.game = game.clone() if game is not None else Game(ends, seed, noise=noise)
        self._pair_played = False  # reset() without a seed moves to the next pair once one was played

    def reset(self, *, seed: Optional[int] = None,
              options: Optional[Dict[str, Any]] = None) -> Tuple[np.ndarray, Dict[str, Any]]:
        g = self.game
        if seed is None:
            self.game = Game(g.regular_ends, g.seed, noise=g.noise, pair=g.pair + self._pair_played)
        else:
            self.game = Game(g.regular_ends, seed, noise=g.noise, pair=1)
        self._pair_played = True
        return self.observation(), self._info()

    def step(self, action) -> Tuple[np.ndarray, float, bool, bool, Dict[str, Any]]:
        colour = self.game.to_move
        if colour is None:
            raise RuntimeError("the game is over: call reset() to play another")
        r = self.game.step(action)
        sign = 1 if colour == 0 else -1
        if self.reward_kind == "points":
            reward = float(sign * r["end_score"]) if r["end_score"] is not None else 0.0
        else:
            winner = self.game.winner
            reward = 0.0 if not r["over"] or winner is None else (1.0 if winner == colour else -1.0)
        info = self._info()
        info.update(colour=colour, executed=r["executed"], guard_rule=r["guard_rule"], position=r["position"],
                    in_play=r["in_play"], end_score=r["end_score"], winner=self.game.winner)
        return self.observation(), reward, bool(r["over"]), False, info

    def observation(self) -> np.ndarray:
        g = self.game
        to_move = g.to_move if g.to_move is not None else 0
        return np.concatenate([g.position.ravel(), g.in_play.astype(float),
                               [g.stone, g.end, g.ends, to_move, g.hammer, *g.score]])

    def clone(self) -> "CurlingEnv":
        return CurlingEnv(reward=self.reward_kind, game=self.game)

    def _info(self) -> Dict[str, Any]:
        g = self.game
        return {"to_move": g.to_move, "stone": g.stone, "end": g.end, "score": g.score}

    def __repr__(self) -> str:
        return f"<pebbleton.CurlingEnv {self.game!r}>"
