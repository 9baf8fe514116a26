"""CurlingEnv: a Game in the shape of a reinforcement-learning environment (the
reset/step conventions of Gymnasium, without depending on it)."""
import copy
from typing import Any, Dict, Optional, Tuple

import numpy as np

from pebbleton._core import MAX_SHOT_SPEED, Game, error_offsets
from pebbleton.spaces import Box, NormalisedShotSpace, ShotSpace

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
# The sheet's geometry (metres, sheet frame).
SHEET_WIDTH = 4.75
CENTRE_X, TEE_Y, THROW_Y, HOG_Y = 2.375, 4.88, 41.28, 11.28
STONE_RADIUS = 0.145
HOUSE_RINGS = (1.83, 1.22, 0.61, 0.15)
# Bounds of each observation entry, holding for every state a game can reach: a stone in
# play lies inside the side lines, and may rest up to a stone radius behind the throw
# point (a stone pushed back there stays in play); a game runs to at most 11 ends (10 and
# an extra end), so the end reads 11 once such a game is over; an end scores at most 8.
OBSERVATION_LOW = np.zeros(OBSERVATION_SIZE)
OBSERVATION_HIGH = np.concatenate([np.tile([SHEET_WIDTH, THROW_Y + STONE_RADIUS], 16), np.ones(16),
                                   [15, 11, 11, 1, 1, 88, 88]])
# The action (vx, vy, spin): each speed component within the game's speed limit (the
# speed itself must be too), spin 0 or 1.
ACTION_LOW = np.array([-MAX_SHOT_SPEED, -MAX_SHOT_SPEED, 0.0])
ACTION_HIGH = np.array([MAX_SHOT_SPEED, MAX_SHOT_SPEED, 1.0])


class CurlingEnv:
    """A Game under the referee's rules as an environment in the usual shape.

    CurlingEnv(ends=8, seed=1, *, noise=1.0, reward="points", game=None, action="shot",
               render_mode=None)

    reset(seed=None, options=None) -> (observation, info) starts a game: with seed, the
    execution errors of a referee match with that --seed (pair 1); without, the next pair
    of the current seed (pair 1 at the first reset), so every reset plays new errors and
    a run repeats exactly. options may hold "pair" (play that pair's errors instead);
    any other key is refused (ValueError). The seed also seeds the action and
    observation spaces' generators.
    step(action) -> (observation, reward, terminated, truncated, info) throws the stone of
    the side to move. With action="shot" an action is (vx, vy, spin) as for Game.step
    (action_space, a ShotSpace); with action="normalised" it lies in [-1, 1]^3 and
    NormalisedShotSpace.to_shot maps it onto the useful shots. Both sides play through
    the same environment: the reward is for the side that threw the stone (info["colour"]).
    reward="points": the points of the end the stone closed, from the thrower's side
    (+n when the thrower's side scored n, -n when the other side did), 0 for the other
    15 stones of an end; summed from black's side (white's rewards negated), a game's
    rewards add up to black's points less white's. reward="win": 0 until the game's last
    stone, then +1 when the thrower's side won, -1 when it lost, 0 for a draw. terminated
    is True once the game is over; truncated is always False (every game ends).
    CurlingAEC gives both sides their rewards at every step.

    The observation is a float64 vector of OBSERVATION_SIZE entries laid out as
    OBSERVATION_FIELDS says, in observation_space (a Box from observation_low to
    observation_high, bounds every reachable state keeps). info holds to_move, stone,
    end, score (black, white), and after a step colour (the thrower), executed (the shot
    after the execution error), guard_rule, position and in_play after the shot (at an
    end's last stone the end's final position, while the observation shows the next
    end's empty sheet), end_score (black's points of an end just closed, else None),
    winner.

    render() with render_mode="rgb_array": an (H, W, 3) uint8 image of the play area
    (pixels_per_metre 20: 771 x 95, the house at the top); render_mode="svg": the house
    and the sheet up to the hog line as SVG text; render_mode=None: None.

    Chance: step(action, error=(dvx, dvy)) throws with that execution error instead of
    the game's; next_error() is the error a step without one throws with;
    pebbleton.sample_errors draws from the error's distribution. clone() copies the
    environment and its game but not the errors to come: until its next reset() the copy
    throws with errors drawn from the distribution by its own generator (clone(seed=...)
    fixes it; clone(errors="game") copies the future errors too). A copy's reset() plays
    the same pairs as its original's. np_random is the environment's generator, seeded
    by reset(seed=...).

    env.game is the Game itself (Player.choose(env.game) works on it);
    CurlingEnv(game=Game.from_state(...)) starts from any state, and reset() then starts
    a new game with that game's settings.
    """

    metadata = {"render_modes": ["rgb_array", "svg"], "render_fps": 4}
    observation_low = OBSERVATION_LOW
    observation_high = OBSERVATION_HIGH
    action_low = ACTION_LOW
    action_high = ACTION_HIGH

    def __init__(self, ends: int = 8, seed: int = 1, *, noise: float = 1.0, reward: str = "points",
                 game: Optional[Game] = None, action: str = "shot", render_mode: Optional[str] = None):
        if reward not in ("points", "win"):
            raise ValueError(f"reward must be 'points' or 'win', got {reward!r}")
        if action not in ("shot", "normalised"):
            raise ValueError(f"action must be 'shot' or 'normalised', got {action!r}")
        if render_mode is not None and render_mode not in self.metadata["render_modes"]:
            raise ValueError(f"render_mode must be None, 'rgb_array' or 'svg', got {render_mode!r}")
        self.reward_kind = reward
        self.action_kind = action
        self.render_mode = render_mode
        self.game = game.clone() if game is not None else Game(ends, seed, noise=noise)
        self._pair_played = False  # reset() without a seed moves to the next pair once a stone was thrown
        self.action_space = ShotSpace() if action == "shot" else NormalisedShotSpace()
        self.observation_space = Box(OBSERVATION_LOW, OBSERVATION_HIGH, dtype=np.float64)
        self.np_random = np.random.default_rng(self.game.seed)
        self._sampled_errors: Optional[np.random.Generator] = None  # a clone's own chance, until reset()
        self._drawn = None  # ((end, stone), error) drawn for the next stone by next_error()

    def reset(self, *, seed: Optional[int] = None,
              options: Optional[Dict[str, Any]] = None) -> Tuple[np.ndarray, Dict[str, Any]]:
        options = dict(options or {})
        pair = options.pop("pair", None)
        if options:
            raise ValueError(f"unknown reset options {sorted(options)}: the only one is 'pair'")
        g = self.game
        if seed is not None:
            self.action_space.seed(seed)
            self.observation_space.seed(seed)
            self.np_random = np.random.default_rng(seed)
        self._sampled_errors = None
        game_seed = g.seed if seed is None else seed
        if pair is None:
            pair = 1 if seed is not None else g.pair + self._pair_played
        self.game = Game(g.regular_ends, game_seed, noise=g.noise, pair=pair)
        self._pair_played = True
        return self.observation(), self._info()

    def step(self, action, *, error=None) -> Tuple[np.ndarray, float, bool, bool, Dict[str, Any]]:
        shot = NormalisedShotSpace.to_shot(action) if self.action_kind == "normalised" else action
        return self._throw(shot, error)

    def next_error(self) -> np.ndarray:
        """The execution error the next stone is thrown with if step() is given none:
        the game's own, or for a clone with sampled errors a fresh draw (drawn here and
        kept for that stone)."""
        if self._sampled_errors is None:
            return self.game.next_error()
        if self._drawn is None or self._drawn[0] != (self.game.end, self.game.stone):
            z = self._sampled_errors.standard_normal(2)
            self._drawn = ((self.game.end, self.game.stone), error_offsets(z, scale=self.game.noise))
        return self._drawn[1].copy()

    def _throw(self, shot, error=None) -> Tuple[np.ndarray, float, bool, bool, Dict[str, Any]]:
        # step() for a shot in the game's own terms (vx, vy, spin).
        colour = self.game.to_move
        if colour is None:
            raise RuntimeError("the game is over: call reset() to play another")
        if error is None and self._sampled_errors is not None:
            error = self.next_error()
        r = self.game.step(shot, error=error)
        self._drawn = None
        self._pair_played = True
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

    def render(self):
        if self.render_mode is None:
            return None
        g = self.game
        stones = _stones(g.position, g.in_play, g.hammer)
        return render_rgb(stones) if self.render_mode == "rgb_array" else render_svg(stones)

    def close(self) -> None:
        pass

    def clone(self, *, errors: str = "sampled", seed: Optional[int] = None) -> "CurlingEnv":
        """A copy that plays on independently. errors="sampled" (the default): the copy
        does not know the game's errors to come; until its next reset() it throws each
        stone with an error drawn from the game's distribution by its own generator
        (seeded with seed, or from this environment's np_random). errors="game": an
        exact copy, the game's future errors included (as Game.clone). Either way the
        copy's reset() plays the same pairs as this one's."""
        if errors not in ("sampled", "game"):
            raise ValueError(f"errors must be 'sampled' or 'game', got {errors!r}")
        twin = CurlingEnv(reward=self.reward_kind, game=self.game, action=self.action_kind,
                          render_mode=self.render_mode)
        twin._pair_played = self._pair_played
        twin.np_random = np.random.default_rng(self.np_random.integers(1 << 63))
        if errors == "sampled":
            twin._sampled_errors = np.random.default_rng(seed if seed is not None else self.np_random.integers(1 << 63))
        elif self._sampled_errors is not None:  # an exact copy of a clone draws what it would draw
            twin._sampled_errors = copy.deepcopy(self._sampled_errors)
            twin._drawn = self._drawn
        return twin

    def _info(self) -> Dict[str, Any]:
        g = self.game
        return {"to_move": g.to_move, "stone": g.stone, "end": g.end, "score": g.score}

    def __repr__(self) -> str:
        return f"<pebbleton.CurlingEnv {self.game!r}>"


# Drawing: stones as (x, y, colour) of the stones in play; black drawn dark, white light
# (the colours' names; the game's colours are only labels).
COLOURS = {0: (40, 40, 40), 1: (250, 250, 250)}
RING_COLOURS = ((60, 110, 200), (255, 255, 255), (210, 50, 50), (255, 255, 255))
ICE = (225, 235, 245)


def _stones(position, in_play, hammer):
    # Even stones belong to the side without the hammer, odd ones to the hammer's.
    return [(float(x), float(y), hammer if i % 2 else 1 - hammer)
            for i, ((x, y), on) in enumerate(zip(position, in_play)) if on]


def render_rgb(stones, pixels_per_metre: int = 20) -> np.ndarray:
    """An (H, W, 3) uint8 image of the play area, the back of the house at the top."""
    back, front = TEE_Y - HOUSE_RINGS[0] - STONE_RADIUS, THROW_Y + STONE_RADIUS
    h, w = int(round((front - back) * pixels_per_metre)), int(round(SHEET_WIDTH * pixels_per_metre))
    ys = back + (np.arange(h) + 0.5) / pixels_per_metre
    xs = (np.arange(w) + 0.5) / pixels_per_metre
    image = np.empty((h, w, 3), dtype=np.uint8)
    image[:] = ICE
    d = np.hypot(xs[None, :] - CENTRE_X, ys[:, None] - TEE_Y)
    for radius, colour in zip(HOUSE_RINGS, RING_COLOURS):
        image[d <= radius] = colour
    for x, y, colour in stones:
        disc = np.hypot(xs[None, :] - x, ys[:, None] - y)
        image[disc <= STONE_RADIUS] = (200, 200, 40)  # the handle's rim, so white shows on white
        image[disc <= STONE_RADIUS * 0.8] = COLOURS[colour]
    return image


def render_svg(stones) -> str:
    """The house and the sheet up to the hog line as SVG text (1 unit = 1 cm)."""
    back = TEE_Y - HOUSE_RINGS[0] - STONE_RADIUS
    cm = lambda v: f"{100 * v:.1f}"  # noqa: E731
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 {cm(back)} {cm(SHEET_WIDTH)} {cm(HOG_Y - back)}" '
             f'width="{cm(SHEET_WIDTH)}" height="{cm(HOG_Y - back)}">',
             f'<rect x="0" y="{cm(back)}" width="{cm(SHEET_WIDTH)}" height="{cm(HOG_Y - back)}" fill="rgb{ICE}"/>']
    for radius, colour in zip(HOUSE_RINGS, RING_COLOURS):
        parts.append(f'<circle cx="{cm(CENTRE_X)}" cy="{cm(TEE_Y)}" r="{cm(radius)}" fill="rgb{colour}"/>')
    for x, y, colour in stones:
        if y <= HOG_Y + STONE_RADIUS:
            parts.append(f'<circle class="{"black" if colour == 0 else "white"}" cx="{cm(x)}" cy="{cm(y)}" '
                         f'r="{cm(STONE_RADIUS)}" fill="rgb{COLOURS[colour]}" '
                         f'stroke="rgb(200,200,40)" stroke-width="3"/>')
    parts.append("</svg>")
    return "\n".join(parts)
