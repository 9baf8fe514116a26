"""CurlingEnv's reset/step contract against a match the referee plays, its rewards and
bounds; Game.from_state against the same match from the middle of a game."""
import numpy as np
import pytest

import pebbleton
from test_game import as_float32, play_match, shot_of


@pytest.fixture(scope="module")
def match(build_dir, tmp_path_factory):
    return play_match(build_dir, tmp_path_factory.mktemp("m"), seed=13, ends=2,
                      players=[str(build_dir / "drawbot"), str(build_dir / "rulebot")])


def shots_of(lines):
    return [line for line in lines if line["type"] == "shot"]


@pytest.mark.parametrize("reward", ["points", "win"])
def test_env_plays_the_referees_game(match, reward):
    header, games = match
    lines = games[1]  # pair 1, as reset(seed=...) plays
    env = pebbleton.CurlingEnv(ends=header["ends"], seed=99, noise=header["noise"], reward=reward)
    obs, info = env.reset(seed=header["seed"])
    assert obs.shape == (pebbleton.env.OBSERVATION_SIZE,) and obs.dtype == np.float64
    assert info == {"to_move": 0, "stone": 0, "end": 0, "score": (0, 0)}
    black_view = 0.0
    shots = shots_of(lines)
    for k, line in enumerate(shots):
        assert info["to_move"] == (0 if line["colour"] == "black" else 1)
        obs, r, terminated, truncated, info = env.step(shot_of(line["requested"]))
        assert info["colour"] == (0 if line["colour"] == "black" else 1)
        assert np.array_equal(as_float32(info["position"]), as_float32(line["positions"]))
        if line["shot"] != 15:
            assert np.array_equal(obs[:32], info["position"].ravel()) and np.array_equal(obs[32:48], info["in_play"])
        assert np.array_equal(as_float32(info["executed"][:2]), as_float32(shot_of(line["executed"])[:2]))
        assert ((env.observation_low <= obs) & (obs <= env.observation_high)).all()
        assert terminated == (k == len(shots) - 1) and truncated is False
        if reward == "points" and line["shot"] != 15:
            assert r == 0.0
        black_view += r if info["colour"] == 0 else -r
    black, white = env.game.score
    final = lines[-1]
    assert (black, white) == (final["total"]["black"], final["total"]["white"])
    if reward == "points":
        assert black_view == black - white
    else:
        assert black_view == (0 if black == white else (1 if black > white else -1))
    with pytest.raises(RuntimeError, match="game is over"):
        env.step((-1.0, -29.6, 0))


def test_reset_without_a_seed_plays_the_next_pair():
    env = pebbleton.CurlingEnv(ends=1, seed=21)
    shot = (-1.0, -29.6, 0)
    for pair in (1, 2, 3):
        env.reset()
        _, _, _, _, info = env.step(shot)
        assert np.array_equal(info["executed"], pebbleton.execution_error(shot, 21, pair=pair))
    obs, info = env.reset(seed=5)
    assert (env.game.seed, env.game.pair, info["stone"]) == (5, 1, 0) and not obs[32:48].any()


def test_clone_plays_on_independently():
    env = pebbleton.CurlingEnv(ends=1, seed=2)
    env.step((-1.0, -29.6, 0))
    twin = env.clone(errors="game")  # the future errors too: the same throw
    a, b = env.step((-0.8, -29.6, 1)), twin.step((-0.8, -29.6, 1))
    assert np.array_equal(a[0], b[0]) and a[1:4] == b[1:4]
    twin.step((-0.8, -29.6, 1))
    assert env.game.stone == 2 and twin.game.stone == 3


def test_bad_env_input():
    with pytest.raises(ValueError, match="reward must be 'points' or 'win'"):
        pebbleton.CurlingEnv(reward="score")
    with pytest.raises(ValueError, match="spin must be 0 or 1"):
        pebbleton.CurlingEnv().step((0.0, -29.0, 0.5))


def test_a_game_from_a_state_midway_continues_as_the_referees(match):
    header, games = match
    lines = games[2]  # pair 1 again, the colours swapped
    shots = shots_of(lines)
    end_line = next(line for line in lines if line["type"] == "end")
    start = next(k for k, line in enumerate(shots) if line["end"] == 2 and line["shot"] == 5)
    before = np.array(shots[start - 1]["positions"], dtype=float)
    game = pebbleton.Game.from_state(before, stone=5, end=1,
                                     end_scores=[end_line["score"]["black"] - end_line["score"]["white"]],
                                     ends=header["ends"], seed=header["seed"], noise=header["noise"], pair=1)
    assert game.hammer == (0 if end_line["next_hammer"] == "black" else 1)
    env = pebbleton.CurlingEnv(game=game)
    for line in shots[start:]:
        assert game.to_move == (0 if line["colour"] == "black" else 1)
        step = game.step(shot_of(line["requested"]))
        assert np.array_equal(as_float32(step["position"]), as_float32(line["positions"]))
        assert step["guard_rule"] == line["guard_rule"]
    assert game.over and game.score == (lines[-1]["total"]["black"], lines[-1]["total"]["white"])
    assert env.game.stone == 5  # the environment took a copy


@pytest.mark.parametrize("kwargs,message", [
    (dict(position={0: (2.375, 4.88)}, stone=0), "stone 0 is on the sheet but not thrown yet"),
    (dict(stone=3, end=2, end_scores=[1]), "one score for each finished end: 2 for end 2, got 1"),
    (dict(stone=3, end=1, end_scores=[9]), "an end scores -8 to 8"),
    (dict(stone=3, end=1, end_scores=[1], ends=1), "the game is over"),
    (dict(stone=16), "stone must be 0 to 15"),
    (dict(stone=3, hammer=2), "hammer must be 0 to 1"),
])
def test_bad_states_are_refused(kwargs, message):
    stones = kwargs.pop("position", {})
    position = np.zeros((16, 2))
    for i, xy in stones.items():
        position[i] = xy
    with pytest.raises(ValueError, match=message):
        pebbleton.Game.from_state(position, **kwargs)


def test_the_state_sets_score_hammer_and_the_extra_end():
    # Black steals two (white keeps the hammer), white scores two (black takes it): a tie.
    game = pebbleton.Game.from_state(np.zeros((16, 2)), stone=0, end=2, end_scores=[2, -2], ends=2)
    assert (game.score, game.end, game.ends, game.hammer, game.to_move) == ((2, 2), 2, 3, 0, 1)
    steal = pebbleton.Game.from_state(np.zeros((16, 2)), stone=6, end=1, end_scores=[0], hammer=0)
    assert steal.hammer == 0 and steal.to_move == 1 and steal.score == (0, 0)  # even stones: white
