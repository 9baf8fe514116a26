"""The execution error as an explicit chance outcome: the game's next error, a step with
a given error, the error's distribution, and clones that do not know the errors to come."""
import numpy as np
import pytest

import pebbleton

SHOTS = [(-1.0, -29.6, 0), (1.0, -29.6, 1), (-0.6, -33.0, 0), (0.2, -28.5, 1)]


def thrown(shot, error):
    """The shot as thrown with error: the requested speeds in single precision, the
    error added in double precision, the sum rounded again."""
    return np.float32(np.float32(shot[:2]).astype(np.float64) + error)


@pytest.mark.parametrize("noise", [1.0, 2.5, 0.0])
def test_next_error_is_the_error_step_throws_with(noise):
    game = pebbleton.Game(ends=1, seed=11, noise=noise)
    twin = game.clone()
    for k in range(16):
        error = game.next_error()
        if noise == 0:
            assert not error.any()
        a = game.step(SHOTS[k % 4])
        b = twin.step(SHOTS[k % 4], error=error)
        assert np.array_equal(a["executed"], b["executed"]) and np.array_equal(a["position"], b["position"])
        assert np.array_equal(a["executed"][:2], thrown(SHOTS[k % 4], error))
    assert game.score == twin.score and game.end_scores == twin.end_scores


def test_a_given_error_is_thrown_as_given_and_bad_ones_are_refused():
    exact = pebbleton.Game(noise=0).step((-1.0, -29.6, 0))
    assert np.array_equal(pebbleton.Game().step((-1.0, -29.6, 0), error=(0.0, 0.0))["position"], exact["position"])
    step = pebbleton.Game().step((-1.0, -29.6, 0), error=np.array([0.25, -0.5]))
    assert np.array_equal(step["executed"], np.float32([-0.75, -30.1, 0]))
    for error, message in [((0.1,), "shape \\(2,\\)"), ((np.nan, 0.0), "finite"), (("a", "b"), None)]:
        with pytest.raises((ValueError, TypeError), match=message):
            pebbleton.Game().step((-1.0, -29.6, 0), error=error)
    with pytest.raises(ValueError, match="scale must be 0 to 10"):
        pebbleton.error_offsets((0.0, 0.0), scale=11)
    with pytest.raises(ValueError, match="shape \\(2,\\) or \\(..., 2\\)"):
        pebbleton.error_offsets(np.zeros((4, 3)))


def test_sampled_errors_follow_the_games_distribution():
    games = np.array([pebbleton.Game(seed=s).next_error() for s in range(600)])
    samples = pebbleton.sample_errors(np.random.default_rng(3), 6000)
    assert samples.shape == (6000, 2)
    # Means within four standard errors; spreads within 10% (about 1.7 standard errors
    # of the games' spread apiece would be 7%).
    se = games.std(axis=0) / np.sqrt(len(games))
    assert (np.abs(games.mean(axis=0) - samples.mean(axis=0)) < 4 * se).all()
    assert np.allclose(games.std(axis=0), samples.std(axis=0), rtol=0.1)
    # Across (dvx) the error is narrower than along (dvy); scale stretches it.
    assert samples[:, 0].std() < 0.6 * samples[:, 1].std()
    wider = pebbleton.sample_errors(np.random.default_rng(3), 6000, scale=2.0)
    assert 1.8 < wider[:, 1].std() / samples[:, 1].std() < 2.2
    assert pebbleton.sample_errors(np.random.default_rng(3)).shape == (2,)
    assert np.array_equal(pebbleton.error_offsets(np.zeros((3, 4, 2)), scale=0), np.zeros((3, 4, 2)))


def play(env, shots):
    return [env.step(s)[4]["executed"] for s in shots]


def test_clones_do_not_know_the_errors_to_come():
    env = pebbleton.CurlingEnv(ends=1, seed=5)
    env.reset(seed=5)
    play(env, SHOTS[:2])
    sampled, again, exact = env.clone(seed=1), env.clone(seed=1), env.clone(errors="game")
    future = play(env, SHOTS)
    assert all(np.array_equal(a, b) for a, b in zip(play(exact, SHOTS), future))
    guesses = play(sampled, SHOTS)
    assert not any(np.array_equal(a, b) for a, b in zip(guesses, future))
    assert all(np.array_equal(a, b) for a, b in zip(play(again, SHOTS), guesses))
    # Unseeded clones draw from the environment's own generator: different each time,
    # the same in a run repeated from the same reset seed.
    first, second = env.clone(), env.clone()
    assert not np.array_equal(first.next_error(), second.next_error())
    # next_error() is the error the next step throws with, for a clone as for the game.
    error = first.next_error()
    assert np.array_equal(first.step(SHOTS[0])[4]["executed"][:2], thrown(SHOTS[0], error))
    with pytest.raises(ValueError, match="errors must be 'sampled' or 'game'"):
        env.clone(errors="none")


def test_a_clone_resets_in_step_with_its_original():
    env = pebbleton.CurlingEnv(ends=1, seed=9)
    env.reset()
    play(env, SHOTS[:3])
    twin = env.clone()
    for _ in range(2):
        env.reset(), twin.reset()
        assert env.game.pair == twin.game.pair
        # After reset the clone throws the game's errors again, as its original does.
        assert all(np.array_equal(a, b) for a, b in zip(play(env, SHOTS), play(twin, SHOTS)))
    assert env.game.pair == 3
