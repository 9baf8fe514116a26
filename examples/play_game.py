"""A game between the searching player (black) and a greedy policy (white), which throws
whichever of 200 shots on a grid scores best if the end ended right after it; then a
picture of each end's last position. The player searches on one thread with a fixed
seed and node count, so the game repeats exactly.

    PYTHONPATH=build/python /usr/bin/python3 examples/play_game.py [out.png]
"""
import sys

import numpy as np

import pebbleton

grid = np.array([(vx, vy, s) for vx in np.linspace(-2, 2, 10) for vy in np.linspace(-33, -29, 10) for s in (0, 1)])


def greedy(game):
    after = pebbleton.simulate_many(game.position, grid, stone=game.stone)
    first = 1 - game.hammer  # the colour of the end's even stones
    own = [pebbleton.score_end(p, mask=m, first_colour=first) * (1 if game.to_move == 0 else -1)
           for p, m in zip(after.position, after.in_play)]
    return grid[int(np.argmax(own))]


game, player, ends = pebbleton.Game(ends=4, seed=1), pebbleton.Player(threads=1, nodes=20000, seed=1), []
while not game.over:
    shot = player.choose(game).shot if game.to_move == pebbleton.BLACK else greedy(game)
    hammer, step = game.hammer, game.step(shot)
    if step["end_score"] is not None:
        ends.append((step, hammer))
        print(f"end {len(ends)}: {step['end_score']:+d}   score black {game.score[0]} : {game.score[1]} white")
print("winner:", {0: "black (player)", 1: "white (greedy)", None: "draw"}[game.winner])

if len(sys.argv) > 1:  # the last position of each end
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, len(ends), figsize=(3 * len(ends), 4))
    for k, (ax, (step, hammer)) in enumerate(zip(np.atleast_1d(axes), ends)):
        for radius, colour in ((1.83, "#9ecae1"), (1.22, "white"), (0.61, "#fc9272"), (0.15, "white")):
            ax.add_patch(plt.Circle((2.375, 4.88), radius, color=colour, ec="grey"))
        for i, ((x, y), live) in enumerate(zip(step["position"], step["in_play"])):
            colour = hammer if i % 2 else 1 - hammer  # even stones: the side without the hammer
            if live:
                ax.add_patch(plt.Circle((x, y), 0.145, color=("black", "gold")[colour], ec="grey"))
        ax.set(xlim=(0, 4.75), ylim=(1.5, 11), aspect="equal", title=f"end {k + 1}: {step['end_score']:+d}")
        ax.invert_yaxis()
        ax.set_xticks([])
        ax.set_yticks([])
    fig.savefig(sys.argv[1], dpi=80, bbox_inches="tight")
