"""Action and observation spaces with the interface of Gymnasium's spaces (sample,
contains, shape, dtype, low/high, seed, np_random), without depending on it.

Box: a box of floats. Discrete: the integers start .. start + n - 1.
ShotSpace: the shots the game accepts, (vx, vy, spin): any velocity no faster than the
game's limit, spin 0 or 1; every sample is a legal shot.
NormalisedShotSpace: [-1, 1]^3 mapped by to_shot() onto the shots that matter (from a
guard short of the hog line to a firm take-out, aimed so that the stone, on an empty
sheet, mostly comes to rest in play); the third entry's sign picks the spin.
"""
import math
from typing import Any, List, Optional, Sequence

import numpy as np

from pebbleton._core import MAX_SHOT_SPEED


class Space:
    """What every space has: shape, dtype, a generator (np_random) and seed()."""

    def __init__(self, shape: Sequence[int], dtype: Any, seed: Optional[int] = None):
        self.shape = tuple(shape)
        self.dtype = np.dtype(dtype)
        self._np_random = None
        if seed is not None:
            self.seed(seed)

    @property
    def np_random(self) -> np.random.Generator:
        if self._np_random is None:
            self.seed()
        return self._np_random

    def seed(self, seed: Optional[int] = None) -> List[int]:
        """Seeds the space's generator (None: from the operating system); returns [seed]."""
        if seed is None:
            seed = int(np.random.SeedSequence().entropy % (1 << 63))
        if isinstance(seed, (bool, float)) or not isinstance(seed, (int, np.integer)) or seed < 0:
            raise ValueError(f"seed must be an integer 0 or more, or None, got {seed!r}")
        self._np_random = np.random.default_rng(int(seed))
        return [int(seed)]

    def __contains__(self, x) -> bool:
        return self.contains(x)

    def contains(self, x) -> bool:  # pragma: no cover - every space defines it
        raise NotImplementedError


def _as_array(x, shape, dtype) -> Optional[np.ndarray]:
    try:
        a = np.asarray(x, dtype=dtype)
    except (TypeError, ValueError):
        return None
    return a if a.shape == shape else None


class Box(Space):
    """Floats of one shape between low and high (both included)."""

    def __init__(self, low, high, shape: Optional[Sequence[int]] = None, dtype: Any = np.float64,
                 seed: Optional[int] = None):
        low = np.asarray(low, dtype=dtype)
        high = np.asarray(high, dtype=dtype)
        shape = tuple(shape) if shape is not None else np.broadcast_shapes(low.shape, high.shape)
        super().__init__(shape, dtype, seed)
        self.low = np.broadcast_to(low, shape).copy()
        self.high = np.broadcast_to(high, shape).copy()
        if not (self.low <= self.high).all():
            raise ValueError("low must not exceed high")

    def is_bounded(self, manner: str = "both") -> bool:
        below, above = bool(np.isfinite(self.low).all()), bool(np.isfinite(self.high).all())
        return {"both": below and above, "below": below, "above": above}[manner]

    def sample(self, mask: None = None) -> np.ndarray:
        if mask is not None:
            raise ValueError("a Box takes no mask")
        return self.np_random.uniform(self.low, self.high).astype(self.dtype)

    def contains(self, x) -> bool:
        a = _as_array(x, self.shape, self.dtype)
        return a is not None and bool(np.isfinite(a).all() and (a >= self.low).all() and (a <= self.high).all())

    def __repr__(self) -> str:
        return f"Box(shape={self.shape}, dtype={self.dtype})"

    def __eq__(self, other) -> bool:
        return (isinstance(other, Box) and self.shape == other.shape and self.dtype == other.dtype
                and np.array_equal(self.low, other.low) and np.array_equal(self.high, other.high))


class Discrete(Space):
    """The integers start, start + 1, .., start + n - 1."""

    def __init__(self, n: int, seed: Optional[int] = None, start: int = 0):
        if n < 1:
            raise ValueError(f"n must be 1 or more, got {n}")
        super().__init__((), np.int64, seed)
        self.n, self.start = int(n), int(start)

    def sample(self, mask: Optional[np.ndarray] = None) -> int:
        if mask is None:
            return self.start + int(self.np_random.integers(self.n))
        allowed = np.flatnonzero(np.asarray(mask, dtype=bool))
        if len(allowed) == 0:
            raise ValueError("the mask allows no value")
        return self.start + int(self.np_random.choice(allowed))

    def contains(self, x) -> bool:
        if isinstance(x, (bool, np.bool_)) or not isinstance(x, (int, np.integer)):
            return False
        return self.start <= int(x) < self.start + self.n

    def __repr__(self) -> str:
        return f"Discrete({self.n})" if self.start == 0 else f"Discrete({self.n}, start={self.start})"


class ShotSpace(Box):
    """The shots the game accepts: (vx, vy, spin) in m/s, the speed hypot(vx, vy) at most
    max_speed (MAX_SHOT_SPEED), spin exactly 0 or 1.

    low/high are the bounding box (each speed component within the limit, spin 0 to 1);
    contains() holds for exactly the shots Game.step accepts. sample() draws the velocity
    uniformly over the disc of legal speeds and the spin as a fair coin, so every sample
    is legal. Most of them send the stone out of play at once: NormalisedShotSpace maps
    onto the useful shots.
    """

    def __init__(self, seed: Optional[int] = None):
        self.max_speed = float(MAX_SHOT_SPEED)
        super().__init__([-self.max_speed, -self.max_speed, 0.0], [self.max_speed, self.max_speed, 1.0],
                         dtype=np.float64, seed=seed)

    def sample(self, mask: None = None) -> np.ndarray:
        if mask is not None:
            raise ValueError("a ShotSpace takes no mask")
        g = self.np_random
        # Uniform over the disc; the radius kept a hair inside the limit, which the game
        # checks after rounding the speeds to single precision.
        r = self.max_speed * (1.0 - 1e-6) * math.sqrt(g.uniform())
        a = g.uniform(-math.pi, math.pi)
        return np.array([r * math.cos(a), r * math.sin(a), float(g.integers(2))])

    def contains(self, x) -> bool:
        a = _as_array(x, self.shape, self.dtype)
        if a is None or not np.isfinite(a).all() or a[2] not in (0.0, 1.0):
            return False
        # As the game checks it: the speed in double precision, and again after rounding
        # each component to single precision.
        single = math.hypot(float(np.float32(a[0])), float(np.float32(a[1])))
        return math.hypot(a[0], a[1]) <= self.max_speed and single <= self.max_speed

    def __repr__(self) -> str:
        return f"ShotSpace(max_speed={self.max_speed:.3f})"


# The useful shots, measured on an empty sheet with the closed-form model: a stone thrown
# at vy = -26 m/s comes to rest about 12.9 m from the far end (a guard short of the hog
# line), at -30.3 m/s it reaches the back of the house, and take-outs run to about
# -33 m/s. Across, the stone stays in play for vx within about -2.8 .. 0.95 m/s with
# spin 0 (it curls towards +x) and the mirror image with spin 1.
USEFUL_VY = (-26.0, -33.0)
USEFUL_VX_CENTRE = 0.925   # towards -x for spin 0, +x for spin 1
USEFUL_VX_HALF_WIDTH = 1.85


class NormalisedShotSpace(Box):
    """Actions in [-1, 1]^3 for agents that output a bounded vector; to_shot() turns one
    into the game's (vx, vy, spin).

    The first entry aims across (-1 leftmost, +1 rightmost of the shots whose stone rests
    in play on an empty sheet), the second sets the weight (-1 a guard short of the hog
    line, +1 a firm take-out at -33 m/s), the third's sign the spin (below 0: spin 0).
    On an empty sheet about two thirds of uniform samples leave the stone in play (the
    rest are take-out weights, which need a stone to hit), against about 2% of ShotSpace's.
    """

    def __init__(self, seed: Optional[int] = None):
        super().__init__(-1.0, 1.0, shape=(3,), dtype=np.float64, seed=seed)

    @staticmethod
    def to_shot(action) -> np.ndarray:
        a = np.asarray(action, dtype=np.float64)
        if a.shape[-1:] != (3,):
            raise ValueError(f"a normalised action has shape (3,) or (N, 3), got {a.shape}")
        if not np.isfinite(a).all() or (np.abs(a) > 1.0).any():
            raise ValueError("a normalised action lies within [-1, 1] in every entry")
        spin = (a[..., 2] >= 0).astype(np.float64)
        vx = (2.0 * spin - 1.0) * USEFUL_VX_CENTRE + a[..., 0] * USEFUL_VX_HALF_WIDTH
        vy = USEFUL_VY[0] + (a[..., 1] + 1.0) / 2.0 * (USEFUL_VY[1] - USEFUL_VY[0])
        return np.stack([vx, vy, spin], axis=-1)

    def __repr__(self) -> str:
        return "NormalisedShotSpace()"
