"""Shared fixtures: the build folder (PEBBLETON_BUILD, set by CTest; default build/)."""
import os
import pathlib

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def build_dir():
    return pathlib.Path(os.environ.get("PEBBLETON_BUILD", ROOT / "build"))


def sheet_position(stones):
    """A (16, 2) position from {stone: (x, y)}; the other stones at (0, 0)."""
    p = np.zeros((16, 2))
    for i, xy in stones.items():
        p[i] = xy
    return p


# Stones in and around the house (sheet frame: tee at 2.375, 4.88) and in front of it.
CROWDED = sheet_position({0: (2.375, 4.88), 1: (2.10, 5.60), 2: (2.70, 4.20), 3: (2.40, 7.50),
                          4: (1.90, 4.70), 5: (2.90, 5.30), 6: (2.25, 9.00)})
