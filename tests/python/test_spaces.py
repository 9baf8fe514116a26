"""The action and observation spaces, the environment's contract (a check in the manner
of Gymnasium's check_env), reset options and rendering."""
import math

import numpy as np
import pytest

import pebbleton
from pebbleton.spaces import Box, Discrete, NormalisedShotSpace, ShotSpace


def check_env(env, actions=20):
    """The checks an environment checker makes: spaces, reset and step signatures and
    types, observations inside the space, and the same seed giving the same run."""
    assert isinstance(env.observation_space, Box) and env.observation_space.dtype == np.float64
    assert env.action_space.shape == (3,)
    for mode in env.metadata["render_modes"]:
        assert mode in ("rgb_array", "svg")

    def run(seed):
        obs, info = env.reset(seed=seed)
        assert isinstance(info, dict) and obs in env.observation_space
        assert obs.shape == env.observation_space.shape and obs.dtype == env.observation_space.dtype
        trace = [obs]
        for _ in range(actions):
            action = env.action_space.sample()
            assert action in env.action_space
            obs, reward, terminated, truncated, info = env.step(action)
            assert obs in env.observation_space, obs
            assert isinstance(reward, float) and isinstance(terminated, bool) and isinstance(truncated, bool)
            assert isinstance(info, dict)
            trace.append(obs)
            if terminated:
                env.reset()
        return np.array(trace)

    assert np.array_equal(run(3), run(3))
    assert not np.array_equal(run(3), run(4))


@pytest.mark.parametrize("action", ["shot", "normalised"])
def test_the_environment_passes_the_checker(action):
    check_env(pebbleton.CurlingEnv(ends=1, action=action))


def test_shot_space_samples_are_legal_and_contains_agrees_with_the_game():
    space = ShotSpace(seed=5)
    game = pebbleton.Game(ends=10, noise=0)
    for _ in range(150):  # a game of ten ends holds 160 stones
        shot = space.sample()
        assert shot in space and shot[2] in (0.0, 1.0)
        game.step(shot)  # never refused
    limit = pebbleton.MAX_SHOT_SPEED
    edge = limit / math.sqrt(2)
    for shot, legal in [((0.0, -limit * 0.99999, 0), True), ((0.0, -limit * 1.0001, 1), False),
                        ((edge * 0.99999, -edge * 0.99999, 1), True),
                        ((-edge * 1.001, -edge * 1.001, 0), False), ((0.0, -29.0, 0.5), False),
                        ((0.0, math.nan, 0), False), ((0.0, -29.0), False), ("shot", False)]:
        assert (shot in space) is legal, shot
        if legal:
            pebbleton.Game().step(shot)
        elif np.shape(shot) == (3,) and not isinstance(shot, str):
            with pytest.raises(ValueError):
                pebbleton.Game().step(shot)

    # Right at the limit, where rounding to single precision decides: as the game says.
    def accepted(shot):
        try:
            pebbleton.Game().step(shot)
            return True
        except ValueError:
            return False
    for shot in [(0.0, -limit, 0), (edge, -edge, 1), (np.nextafter(edge, 0), -edge, 0)]:
        assert (shot in space) == accepted(shot), shot


def test_spaces_repeat_under_a_seed():
    for make in (ShotSpace, NormalisedShotSpace, lambda seed=None: Discrete(4, seed=seed, start=2),
                 lambda seed=None: Box(0.0, [1.0, 2.0], seed=seed)):
        a, b = make(seed=9), make(seed=9)
        assert all(np.array_equal(a.sample(), b.sample()) for _ in range(5))
        assert a.seed(10) == [10]
    d = Discrete(4, start=2, seed=1)
    assert {d.sample() for _ in range(100)} == {2, 3, 4, 5}
    assert d.sample(mask=np.array([0, 0, 1, 0])) == 4
    assert 5 in d and 6 not in d and 2.0 not in d and True not in d
    box = Box(0.0, [1.0, 2.0])
    assert [0.5, 2.0] in box and [0.5, 2.1] not in box and [0.5] not in box and box.is_bounded()


def test_normalised_actions_reach_the_useful_shots():
    space = NormalisedShotSpace(seed=2)
    actions = np.array([space.sample() for _ in range(2000)])
    shots = space.to_shot(actions)
    assert all(s in ShotSpace() for s in shots)
    assert np.array_equal(shots[:, 2], (actions[:, 2] >= 0).astype(float))
    empty = np.zeros((16, 2))
    stays = pebbleton.simulate_many(empty, shots, stone=0).in_play[:, 0].mean()
    raw = ShotSpace(seed=2)
    raw_shots = np.array([raw.sample() for _ in range(2000)])
    raw_stays = pebbleton.simulate_many(empty, raw_shots, stone=0).in_play[:, 0].mean()
    assert stays > 0.55 and raw_stays < 0.05, (stays, raw_stays)
    # Each weight's whole width stays in play at draw weight, for both spins.
    edges = np.array([(u, -0.3, s) for u in (-1.0, 1.0) for s in (-1.0, 1.0)])
    assert pebbleton.simulate_many(empty, space.to_shot(edges), stone=0).in_play[:, 0].all()
    with pytest.raises(ValueError, match="within \\[-1, 1\\]"):
        space.to_shot((0.0, 1.5, 0.0))


def test_observations_stay_in_bounds_over_random_play():
    env = pebbleton.CurlingEnv(ends=2, seed=8)
    # A stone thrown backwards rests behind the throw point, still in play.
    env.reset(seed=1)
    obs = env.step((0.0, 1.0, 0))[0]
    assert obs[1] > 41.28 and obs in env.observation_space
    raw, useful = ShotSpace(seed=1), NormalisedShotSpace(seed=1)
    obs, _ = env.reset(seed=2)
    for k in range(3000):
        shot = raw.sample() if k % 4 == 0 else useful.to_shot(useful.sample())
        obs, _, terminated, _, _ = env.step(shot)
        assert obs in env.observation_space, obs
        if terminated:
            obs, _ = env.reset()
    # The end counter of a finished game that went to an extra end after ten.
    tied = pebbleton.Game.from_state(np.zeros((16, 2)), stone=15, end=10, end_scores=[1, -1] * 5, ends=10, noise=0)
    tied.step((0.0, 1.0, 0))
    env.game = tied
    assert tied.over and env.observation() in env.observation_space


def test_reset_options_and_bad_settings():
    env = pebbleton.CurlingEnv(ends=1, seed=4)
    env.reset(options={"pair": 7})
    assert (env.game.seed, env.game.pair) == (4, 7)
    env.reset(seed=5, options={"pair": 2})
    assert (env.game.seed, env.game.pair) == (5, 2)
    with pytest.raises(ValueError, match="unknown reset options \\['pairs'\\]"):
        env.reset(options={"pairs": 2})
    with pytest.raises(ValueError, match="action must be 'shot' or 'normalised'"):
        pebbleton.CurlingEnv(action="box")
    with pytest.raises(ValueError, match="render_mode must be"):
        pebbleton.CurlingEnv(render_mode="human")


def test_render_draws_the_stones_in_play():
    assert pebbleton.CurlingEnv().render() is None
    env = pebbleton.CurlingEnv(ends=1, render_mode="rgb_array", noise=0)
    env.reset(seed=1)
    empty = env.render()
    assert empty.dtype == np.uint8 and empty.shape == (770, 95, 3)
    env.step((-1.0, -29.6, 0))  # a draw: black's stone rests in or near the house
    x, y = env.game.position[0]
    drawn = env.render()
    row, col = int((y - (4.88 - 1.83 - 0.145)) * 20), int(x * 20)
    assert tuple(drawn[row, col]) == (40, 40, 40) and not np.array_equal(drawn, empty)
    env.render_mode = "svg"
    svg = env.render()
    assert svg.startswith("<svg") and svg.count('class="black"') == 1 and 'class="white"' not in svg
