"""Two players: CurlingAEC, the game in the agent-environment-cycle shape of PettingZoo
(its names, without depending on it), with both sides' zero-sum rewards; and VersusEnv,
a single-agent environment against a fixed opponent.
"""
from typing import Any, Callable, Dict, List, Optional, Tuple, Union

import numpy as np

from pebbleton.env import CurlingEnv

AGENTS = ("black", "white")  # agent names by colour: 0 black, 1 white


class CurlingAEC:
    """The game for two agents, "black" and "white", one stone at a time.

    CurlingAEC(ends=8, seed=1, *, noise=1.0, reward="points", action="shot", render_mode=None)

    The names are PettingZoo's: possible_agents, agents (the agents still in the cycle),
    agent_selection (the agent to act: the colour to throw, which follows the hammer),
    observe(agent), last() -> (observation, cumulative reward, termination, truncation,
    info) for agent_selection, rewards (of the last step), terminations, truncations,
    infos, step(action), reset(seed=None, options=None), action_space(agent),
    observation_space(agent), render(), close().

    Rewards are zero-sum at every step: with reward="points", when a stone closes an end
    black gets the end's points (black's less white's) and white their negation; with
    reward="win", +1 and -1 (0 each for a draw) at the game's last stone; 0 otherwise.
    last() gives the agent the rewards gathered since it last acted, so each side sees
    the end its opponent's last stone closed. Once the game is over every agent is
    terminated; each then steps with None and leaves agents, as PettingZoo's loop does.
    Observations are CurlingEnv's (the same vector for both agents: to_move says who
    throws); the errors, reset and options are CurlingEnv's too.
    """

    metadata = {"render_modes": ["rgb_array", "svg"], "name": "pebbleton_curling_v0", "is_parallelizable": False}

    def __init__(self, ends: int = 8, seed: int = 1, *, noise: float = 1.0, reward: str = "points",
                 action: str = "shot", render_mode: Optional[str] = None):
        self.env = CurlingEnv(ends, seed, noise=noise, reward=reward, action=action, render_mode=render_mode)
        self.possible_agents = list(AGENTS)
        self.render_mode = render_mode
        self._start()

    def _start(self) -> None:
        self.agents = list(self.possible_agents)
        self.rewards = {a: 0.0 for a in self.agents}
        self._cumulative_rewards = {a: 0.0 for a in self.agents}
        self.terminations = {a: False for a in self.agents}
        self.truncations = {a: False for a in self.agents}
        info = self.env._info()
        self.infos = {a: dict(info) for a in self.agents}
        self.agent_selection = AGENTS[self.env.game.to_move]

    def reset(self, seed: Optional[int] = None, options: Optional[Dict[str, Any]] = None) -> None:
        self.env.reset(seed=seed, options=options)
        self._start()

    def observation_space(self, agent: str):
        return self.env.observation_space

    def action_space(self, agent: str):
        return self.env.action_space

    @property
    def num_agents(self) -> int:
        return len(self.agents)

    @property
    def max_num_agents(self) -> int:
        return len(self.possible_agents)

    def observe(self, agent: str) -> np.ndarray:
        if agent not in self.possible_agents:
            raise ValueError(f"unknown agent {agent!r}: the agents are 'black' and 'white'")
        return self.env.observation()

    def last(self, observe: bool = True) -> Tuple[Optional[np.ndarray], float, bool, bool, Dict[str, Any]]:
        a = self.agent_selection
        return (self.observe(a) if observe else None, self._cumulative_rewards[a], self.terminations[a],
                self.truncations[a], self.infos[a])

    def step(self, action) -> None:
        agent = self.agent_selection
        if self.terminations[agent] or self.truncations[agent]:
            if action is not None:
                raise ValueError(f"{agent} is done: step it with None")
            self._leave(agent)
            return
        if action is None:
            raise ValueError(f"{agent} is to throw: None is only for an agent that is done")
        self._cumulative_rewards[agent] = 0.0
        _, reward, terminated, truncated, info = self.env.step(action)
        black = reward if info["colour"] == 0 else -reward
        self.rewards = {"black": black + 0.0, "white": -black + 0.0}
        for a in self.agents:
            self._cumulative_rewards[a] += self.rewards[a]
            self.infos[a] = dict(info)
            self.terminations[a] = terminated
            self.truncations[a] = truncated
        # The next to throw; once over, the side that did not throw last leaves first.
        self.agent_selection = AGENTS[self.env.game.to_move] if not terminated else AGENTS[1 - info["colour"]]

    def _leave(self, agent: str) -> None:
        self.agents.remove(agent)
        for table in (self.rewards, self._cumulative_rewards, self.terminations, self.truncations, self.infos):
            del table[agent]
        self.rewards = {a: 0.0 for a in self.agents}
        if self.agents:
            self.agent_selection = self.agents[0]

    def agent_iter(self, max_iter: int = 2 ** 63):
        """Yields agent_selection until every agent has left (or max_iter steps)."""
        for _ in range(max_iter):
            if not self.agents:
                return
            yield self.agent_selection

    def render(self):
        return self.env.render()

    def close(self) -> None:
        pass

    def __repr__(self) -> str:
        return f"<pebbleton.CurlingAEC {self.env.game!r}>"


Opponent = Union[Callable[[Any], Any], Any]


def opponent_shot(opponent: Opponent, game) -> np.ndarray:
    """The shot an opponent plays in game: a Player (anything with choose(game) returning
    a Choice or a shot) or a function of the game returning a shot."""
    reply = opponent.choose(game) if hasattr(opponent, "choose") else opponent(game)
    return np.asarray(getattr(reply, "shot", reply), dtype=np.float64)


class VersusEnv:
    """A single-agent environment: the agent plays one colour, a fixed opponent the other.

    VersusEnv(opponent, colour=0, ends=8, seed=1, *, noise=1.0, reward="points",
              action="shot", render_mode=None)

    opponent: a Player (pebbleton.Player, or anything whose choose(game) returns a Choice
    or a shot) or a function of the Game returning a shot (vx, vy, spin), always in the
    game's own shots whatever action says. reset() and step() are CurlingEnv's, except
    that the opponent's stones are thrown inside them, so the agent acts only on its own
    stones; the reward is the agent's (zero-sum: the points of each end the agent's or the
    opponent's stone closed, from the agent's side; or +1/-1/0 at the end of the game).
    info holds "opponent_shots": the shots the opponent threw since the agent's last one.
    """

    metadata = CurlingEnv.metadata

    def __init__(self, opponent: Opponent, colour: int = 0, ends: int = 8, seed: int = 1, *, noise: float = 1.0,
                 reward: str = "points", action: str = "shot", render_mode: Optional[str] = None):
        if colour not in (0, 1):
            raise ValueError(f"colour must be 0 (black) or 1 (white), got {colour!r}")
        self.opponent = opponent
        self.colour = colour
        self.env = CurlingEnv(ends, seed, noise=noise, reward=reward, action=action, render_mode=render_mode)
        self.action_space = self.env.action_space
        self.observation_space = self.env.observation_space
        self.render_mode = render_mode

    @property
    def game(self):
        return self.env.game

    def _opponent_plays(self) -> Tuple[float, bool, List[np.ndarray], Dict[str, Any]]:
        reward, terminated, shots, info = 0.0, False, [], {}
        while not terminated and self.env.game.to_move != self.colour:
            shot = opponent_shot(self.opponent, self.env.game)
            _, r, terminated, _, info = self.env._throw(shot)
            reward -= r  # the opponent's reward, from the agent's side
            shots.append(shot)
        return reward, terminated, shots, info

    def reset(self, *, seed: Optional[int] = None,
              options: Optional[Dict[str, Any]] = None) -> Tuple[np.ndarray, Dict[str, Any]]:
        self.env.reset(seed=seed, options=options)
        _, _, shots, _ = self._opponent_plays()
        info = self.env._info()
        info["opponent_shots"] = shots
        return self.env.observation(), info

    def step(self, action) -> Tuple[np.ndarray, float, bool, bool, Dict[str, Any]]:
        obs, reward, terminated, truncated, info = self.env.step(action)
        shots: List[np.ndarray] = []
        if not terminated:
            more, terminated, shots, _ = self._opponent_plays()
            reward += more
            # The agent's own stone's info, with the state as the opponent left it.
            info.update(self.env._info(), winner=self.env.game.winner)
            obs = self.env.observation()
        info["opponent_shots"] = shots
        return obs, reward + 0.0, terminated, truncated, info

    def render(self):
        return self.env.render()

    def close(self) -> None:
        pass

    def __repr__(self) -> str:
        return f"<pebbleton.VersusEnv {['black', 'white'][self.colour]} against {self.opponent!r} {self.env.game!r}>"
