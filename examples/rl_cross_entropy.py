"""Learning a shot against a fixed opponent with the cross-entropy method (NumPy only):
a small example of training against pebbleton's environments.

    PYTHONPATH=build/python /usr/bin/python3 examples/rl_cross_entropy.py [--iterations 12]
        [--population 24] [--episodes 4] [--ends 1] [--seed 1] [--out learning.png]

The policy is three numbers, the mean of a Gaussian over the shot (vx, vy) and a spin
chosen by the sign of a third: every stone of the agent is that shot (the execution
error spreads it). Each iteration draws a population of policies around the current
mean, plays each for a few one-end games as black against a fixed opponent (a draw to
the house, the same every stone) in VersusEnv with points as the reward, and moves the
mean and spread to the best fifth (the elite). All policies of an iteration meet the
same execution errors (the same pairs of the referee's error stream), so they are
compared on equal luck; the next iteration plays new pairs.

It prints the learning curve as a table (iteration, the population's mean return, the
elite's mean return, the policy's mean shot) and draws it in a PNG with matplotlib when
--out is given.
"""
import argparse
import sys
from typing import List, Tuple

import numpy as np

import pebbleton

OPPONENT_SHOT = np.array([-1.0, -29.6, 0.0])  # a draw into the house


def opponent(game) -> np.ndarray:
    return OPPONENT_SHOT


def shot_of(theta: np.ndarray) -> np.ndarray:
    vx, vy = np.clip(theta[0], -3.0, 3.0), np.clip(theta[1], -34.0, -25.0)
    return np.array([vx, vy, 1.0 if theta[2] > 0 else 0.0])


def episode_return(env: pebbleton.VersusEnv, theta: np.ndarray, pair: int) -> float:
    env.reset(options={"pair": pair})
    shot, total, done = shot_of(theta), 0.0, False
    while not done:
        _, reward, done, _, _ = env.step(shot)
        total += reward
    return total


def train(iterations: int, population: int, episodes: int, ends: int, seed: int
          ) -> Tuple[np.ndarray, List[Tuple[int, float, float, np.ndarray]]]:
    rng = np.random.default_rng(seed)
    env = pebbleton.VersusEnv(opponent, colour=0, ends=ends, seed=seed)
    mean = np.array([0.0, -28.0, 0.0])  # a start well short of the house
    std = np.array([1.0, 1.5, 1.0])
    n_elite = max(2, population // 5)
    curve = []
    for it in range(iterations):
        thetas = mean + std * rng.standard_normal((population, 3))
        pairs = [1 + it * episodes + e for e in range(episodes)]
        returns = np.array([np.mean([episode_return(env, t, p) for p in pairs]) for t in thetas])
        elite = thetas[np.argsort(returns)[-n_elite:]]
        mean, std = elite.mean(axis=0), elite.std(axis=0) + 0.05  # a floor keeps it searching
        curve.append((it, float(returns.mean()), float(np.sort(returns)[-n_elite:].mean()), shot_of(mean)))
    return mean, curve


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--iterations", type=int, default=12)
    parser.add_argument("--population", type=int, default=24)
    parser.add_argument("--episodes", type=int, default=4, help="games per policy and iteration")
    parser.add_argument("--ends", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", help="the learning curve as a PNG")
    args = parser.parse_args(argv)
    mean, curve = train(args.iterations, args.population, args.episodes, args.ends, args.seed)
    print(f"{'iteration':>9} {'population':>10} {'elite':>7}   policy shot (vx, vy, spin)")
    for it, pop, elite, shot in curve:
        print(f"{it:>9d} {pop:>10.3f} {elite:>7.3f}   ({shot[0]:+.3f}, {shot[1]:.3f}, {int(shot[2])})")
    if args.out:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, ax = plt.subplots(figsize=(6, 3.5))
        ax.plot([c[0] for c in curve], [c[1] for c in curve], marker="o", label="population")
        ax.plot([c[0] for c in curve], [c[2] for c in curve], marker="s", label="elite")
        ax.set_xlabel("iteration")
        ax.set_ylabel("points per end (agent's side)")
        ax.set_title("cross-entropy method against a fixed draw")
        ax.legend()
        fig.tight_layout()
        fig.savefig(args.out, dpi=100)
        print(f"learning curve in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
