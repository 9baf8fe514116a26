"""VectorEnv: several environments stepped together, on a pool of threads (the simulator
releases the GIL while it throws, so the threads overlap there)."""
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

from pebbleton.env import CurlingEnv


class VectorEnv:
    """num_envs environments stepped together, each action to its own environment.

    VectorEnv(num_envs=4, *, threads=1, ends=8, seed=1, noise=1.0, reward="points",
              action="shot", envs=None)

    Without envs, environment k is CurlingEnv(ends, seed + k, noise=..., reward=...,
    action=...), so each meets its own execution errors and a run repeats exactly
    whatever the threads. envs: the environments themselves instead (any with
    CurlingEnv's reset and step, such as VersusEnv), num_envs then their count.

    reset(seed=None, options=None) -> (observations, infos): observations stacked into
    (num_envs, size), infos a list; with seed, environment k is reset with seed + k.
    step(actions) -> (observations, rewards, terminations, truncations, infos): actions
    (num_envs, 3) or a sequence of num_envs actions; rewards float64 (num_envs,),
    terminations and truncations bool (num_envs,). An environment whose game ended is
    reset at once: its row of observations is then the new game's first, and its info
    holds "final_observation" and "final_info", those of the step that ended it.

    threads: how many threads step the environments (1: in turn on the caller's
    thread). close() stops them; the with statement closes too.
    """

    def __init__(self, num_envs: int = 4, *, threads: int = 1, ends: int = 8, seed: int = 1, noise: float = 1.0,
                 reward: str = "points", action: str = "shot", envs: Optional[Sequence[Any]] = None):
        if envs is not None:
            self.envs = list(envs)
        else:
            if isinstance(num_envs, bool) or not isinstance(num_envs, (int, np.integer)) or num_envs < 1:
                raise ValueError(f"num_envs must be a whole number of 1 or more, got {num_envs!r}")
            self.envs = [CurlingEnv(ends, seed + k, noise=noise, reward=reward, action=action)
                         for k in range(int(num_envs))]
        if not self.envs:
            raise ValueError("envs must hold at least one environment")
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
            raise ValueError(f"threads must be a whole number of 1 or more, got {threads!r}")
        self.num_envs = len(self.envs)
        self.threads = int(threads)
        self.single_action_space = self.envs[0].action_space
        self.single_observation_space = self.envs[0].observation_space
        self._pool = ThreadPoolExecutor(max_workers=self.threads) if self.threads > 1 else None

    def _each(self, fn, args: Sequence[Any]) -> List[Any]:
        if self._pool is None:
            return [fn(k, a) for k, a in enumerate(args)]
        return list(self._pool.map(fn, range(self.num_envs), args))

    def reset(self, *, seed: Optional[int] = None,
              options: Optional[Dict[str, Any]] = None) -> Tuple[np.ndarray, List[Dict[str, Any]]]:
        def one(k, _):
            return self.envs[k].reset(seed=None if seed is None else seed + k, options=options)
        results = self._each(one, [None] * self.num_envs)
        return np.stack([r[0] for r in results]), [r[1] for r in results]

    def step(self, actions) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, List[Dict[str, Any]]]:
        if len(actions) != self.num_envs:
            raise ValueError(f"expected {self.num_envs} actions, one per environment, got {len(actions)}")

        def one(k, action):
            env = self.envs[k]
            obs, reward, terminated, truncated, info = env.step(action)
            if terminated or truncated:
                info = dict(info, final_observation=obs, final_info=dict(info))
                obs, _ = env.reset()
            return obs, reward, terminated, truncated, info
        results = self._each(one, list(actions))
        return (np.stack([r[0] for r in results]), np.array([r[1] for r in results], dtype=np.float64),
                np.array([r[2] for r in results], dtype=bool), np.array([r[3] for r in results], dtype=bool),
                [r[4] for r in results])

    def close(self) -> None:
        if self._pool is not None:
            self._pool.shutdown()
            self._pool = None
        for env in self.envs:
            env.close()

    def __enter__(self) -> "VectorEnv":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<pebbleton.VectorEnv {self.num_envs} environments on {self.threads} thread(s)>"
