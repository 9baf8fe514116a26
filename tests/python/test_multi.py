"""Two players: the agent-environment cycle with both sides' rewards, and one side
against a fixed opponent."""
import numpy as np
import pytest

import pebbleton
from pebbleton.spaces import NormalisedShotSpace

DRAW = (-1.0, -29.6, 0)


def mixed_policy(seed):
    """Draws and random useful shots: ends that score both ways."""
    space = NormalisedShotSpace(seed=seed)
    return lambda game: DRAW if game.stone % 3 == 0 else space.to_shot(space.sample())


@pytest.mark.parametrize("reward", ["points", "win"])
def test_the_cycle_follows_the_hammer_and_rewards_are_zero_sum(reward):
    aec = pebbleton.CurlingAEC(ends=3, seed=4, reward=reward)
    aec.reset(seed=6)
    policy = mixed_policy(1)
    total = {"black": 0.0, "white": 0.0}
    seen = []
    for agent in aec.agent_iter():
        obs, cumulative, terminated, truncated, info = aec.last()
        assert obs in aec.observation_space(agent) and truncated is False
        if terminated:
            total[agent] += cumulative
            aec.step(None)
            continue
        game = aec.env.game
        assert agent == ("black", "white")[game.to_move] and obs[51] == game.to_move
        total[agent] += cumulative
        seen.append((game.end, game.stone, agent))
        aec.step(policy(game))
        assert sum(aec.rewards.values()) == 0.0
    game = aec.env.game
    assert game.over and aec.agents == [] and len(seen) == 16 * game.ends
    # White (the hammer) throws last in the first end; the hammer then follows the score.
    assert seen[15] == (0, 15, "white")
    for e, points in enumerate(game.end_scores[:-1]):
        hammer = next(a for end, stone, a in seen if end == e + 1 and stone == 15)
        if points != 0:
            assert hammer == ("white" if points > 0 else "black")
    black, white = game.score
    margin = black - white if reward == "points" else float(np.sign(black - white))
    assert total == {"black": margin, "white": -margin}


def test_done_agents_leave_with_none_only():
    aec = pebbleton.CurlingAEC(ends=1, noise=0)
    with pytest.raises(ValueError, match="None is only for an agent that is done"):
        aec.step(None)
    for _ in range(16):
        aec.step(DRAW)
    assert all(aec.terminations.values()) and aec.agent_selection == "black"  # white threw last
    with pytest.raises(ValueError, match="black is done"):
        aec.step(DRAW)
    aec.step(None)
    assert aec.agents == ["white"] and aec.agent_selection == "white"
    aec.step(None)
    assert aec.agents == [] and list(aec.agent_iter()) == []
    aec.reset()
    assert aec.agents == ["black", "white"] and aec.env.game.pair == 2
    with pytest.raises(ValueError, match="unknown agent"):
        aec.observe("red")


class Recorder:
    """A fixed opponent with choose(), as a Player has, recording the stones it saw."""

    def __init__(self):
        self.seen = []

    def choose(self, game):
        self.seen.append((game.end, game.stone))
        return DRAW


@pytest.mark.parametrize("colour", [0, 1])
def test_versus_plays_the_opponents_stones_in_between(colour):
    opponent = Recorder()
    env = pebbleton.VersusEnv(opponent, colour=colour, ends=2, seed=3)
    obs, info = env.reset(seed=3)
    # Black throws first in the first end: playing white, the agent waits for one stone.
    assert len(info["opponent_shots"]) == (1 if colour == 1 else 0)
    twin = pebbleton.CurlingEnv(ends=2)
    twin.reset(seed=3)
    twin_return, agent_return, policy = 0.0, 0.0, mixed_policy(2)
    for shot in info["opponent_shots"]:
        twin.step(shot)
    terminated = False
    while not terminated:
        assert env.game.to_move == colour
        shot = policy(env.game)
        obs, reward, terminated, _, info = env.step(shot)
        agent_return += reward
        for s, thrown in [(shot, True)] + [(s, False) for s in info["opponent_shots"]]:
            _, r, _, _, step_info = twin.step(s)
            twin_return += r if step_info["colour"] == colour else -r
        assert np.array_equal(obs, twin.observation())
    assert agent_return == twin_return
    black, white = env.game.score
    assert agent_return == (black - white) * (1 if colour == 0 else -1)
    assert len(opponent.seen) == 16 * env.game.ends // 2


def test_versus_a_searching_player_and_a_function():
    player = pebbleton.Player(nodes=64, seed=1)
    env = pebbleton.VersusEnv(player, colour=1, ends=1, seed=2, action="normalised")
    obs, info = env.reset()
    for _ in range(8):
        obs, reward, terminated, _, info = env.step(env.action_space.sample())
    assert terminated and env.game.over
    by_function = pebbleton.VersusEnv(lambda game: np.array(DRAW), ends=1)
    by_function.reset()
    by_function.step(DRAW)
    assert by_function.game.stone == 2
    with pytest.raises(ValueError, match="colour must be 0"):
        pebbleton.VersusEnv(player, colour=2)
