"""Heat map of the immediate end score over the velocity plane, for both spins, on a
chosen position: what the end would score for the thrower if it ended right after the
shot, for every (vx, vy) on a grid, by pebbleton.simulate_many (closed-form model).

    PYTHONPATH=build/python /usr/bin/python3 examples/heat_map.py [out.png]
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import pebbleton

# Stone 7 (white, the side with the hammer) to throw; black lies second and third shot.
position = np.zeros((16, 2))
position[:7] = [(2.30, 4.60), (2.70, 5.30), (1.95, 4.95), (2.45, 8.20), (2.15, 8.60), (3.05, 4.40), (2.55, 3.80)]
thrown, thrower = 7, 1

vx = np.linspace(-2.2, 2.2, 221)
vy = np.linspace(-33.5, -29.0, 226)
gx, gy = np.meshgrid(vx, vy)
fig, axes = plt.subplots(1, 3, figsize=(15, 5.2), gridspec_kw={"width_ratios": [1, 1, 0.55]})
for spin, ax in zip((0, 1), axes):
    shots = np.column_stack([gx.ravel(), gy.ravel(), np.full(gx.size, spin)])
    result = pebbleton.simulate_many(position, shots, stone=thrown)
    score = np.array([pebbleton.score_end(p, mask=m) for p, m in zip(result.position, result.in_play)])
    score = (score if thrower == 0 else -score).reshape(gx.shape)
    image = ax.pcolormesh(gx, gy, score, cmap="RdBu", vmin=-4, vmax=4, shading="nearest")
    ax.set(title=f"spin {spin}: end score for white", xlabel="vx (m/s)", ylabel="vy (m/s)")
fig.colorbar(image, ax=axes[:2], shrink=0.85, label="points (white positive)")

# The position itself, the house seen from the thrower.
ax = axes[2]
for radius, colour in ((1.83, "#9ecae1"), (1.22, "white"), (0.61, "#fc9272"), (0.15, "white")):
    ax.add_patch(plt.Circle((2.375, 4.88), radius, color=colour, ec="grey"))
for i, (x, y) in enumerate(position[:7]):
    ax.add_patch(plt.Circle((x, y), 0.145, color="black" if i % 2 == 0 else "gold", ec="grey"))
ax.set(xlim=(0, 4.75), ylim=(2.5, 10), aspect="equal", title="the position (stone 7 to throw)", xlabel="x (m)")
ax.invert_yaxis()
fig.savefig(sys.argv[1] if len(sys.argv) > 1 else "heat_map.png", dpi=80, bbox_inches="tight")
