"""VectorEnv: environments stepped together give what each gives alone, on one thread
or several; a finished game is reset in the same step with its last observation kept."""
import numpy as np
import pytest

import pebbleton

DRAWS = [(-1.0, -29.6, 0), (0.8, -29.4, 1), (-0.4, -31.0, 0)]


def actions(n, step):
    return np.array([DRAWS[(k + step) % len(DRAWS)] for k in range(n)])


@pytest.mark.parametrize("threads", [1, 3])
def test_each_environment_steps_as_it_would_alone(threads):
    with pebbleton.VectorEnv(3, threads=threads, ends=1, seed=5) as vec:
        alone = [pebbleton.CurlingEnv(1, 5 + k) for k in range(3)]
        obs, infos = vec.reset(seed=9)
        assert obs.shape == (3, alone[0].observation_space.shape[0]) and len(infos) == 3
        for k, env in enumerate(alone):
            assert np.array_equal(obs[k], env.reset(seed=9 + k)[0])
        for step in range(16):  # a whole end: every game ends at the last stone
            obs, rewards, terminated, truncated, infos = vec.step(actions(3, step))
            assert rewards.dtype == np.float64 and terminated.dtype == bool and not truncated.any()
            for k, env in enumerate(alone):
                o, r, t, _, info = env.step(actions(3, step)[k])
                assert (rewards[k], terminated[k]) == (r, t)
                if t:  # reset at once, the final observation kept
                    assert np.array_equal(infos[k]["final_observation"], o)
                    assert infos[k]["final_info"]["end_score"] == info["end_score"]
                    assert np.array_equal(obs[k], env.reset()[0])
                else:
                    assert np.array_equal(obs[k], o)
        assert terminated.all()


def test_threads_do_not_change_a_run():
    runs = []
    for threads in (1, 4):
        with pebbleton.VectorEnv(4, threads=threads, ends=1, seed=2) as vec:
            vec.reset()
            runs.append([vec.step(actions(4, s))[1] for s in range(16)])
    assert np.array_equal(np.array(runs[0]), np.array(runs[1]))


def test_environments_of_ones_own_such_as_versus_ones():
    opponent = lambda game: np.array(DRAWS[0])  # noqa: E731
    envs = [pebbleton.VersusEnv(opponent, colour=k % 2, ends=1, seed=k + 1) for k in range(2)]
    with pebbleton.VectorEnv(envs=envs, threads=2) as vec:
        assert vec.num_envs == 2
        vec.reset()
        for step in range(8):  # the agent's eight stones of the end
            _, _, terminated, _, infos = vec.step(actions(2, step))
        assert terminated.all() and all("final_observation" in i for i in infos)


@pytest.mark.parametrize("make,message", [
    (lambda: pebbleton.VectorEnv(0), "num_envs must be"),
    (lambda: pebbleton.VectorEnv(2, threads=0), "threads must be"),
    (lambda: pebbleton.VectorEnv(envs=[]), "at least one"),
    (lambda: pebbleton.VectorEnv(2).step(actions(3, 0)), "expected 2 actions"),
])
def test_bad_arguments_are_refused(make, message):
    with pytest.raises(ValueError, match=message):
        make()
