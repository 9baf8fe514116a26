"""Player: reproducible answers, the opening rules, the reported candidates, bad input;
and the GIL released while the module computes."""
import threading

import numpy as np
import pytest

import pebbleton
from conftest import CROWDED


def game_at_stone(stone, seed=4):
    """A one-end game after `stone` fixed draws (noise as in a match)."""
    game = pebbleton.Game(ends=1, seed=seed)
    for k in range(stone):
        game.step((-1.0 + 0.1 * (k % 5), -29.4 - 0.1 * k, 0))
    return game


def test_a_fixed_seed_and_node_count_give_the_same_answer():
    game = game_at_stone(6)
    first = pebbleton.Player(threads=1, nodes=2000, seed=3).choose(game)
    again = pebbleton.Player(threads=1, nodes=2000, seed=3).choose(game)
    assert first.source == "search"
    assert np.array_equal(first.shot, again.shot) and first.log["candidates"] == again.log["candidates"]
    assert first.value == again.value

    # Another player's search in between does not disturb a player's own sequence.
    a, b = pebbleton.Player(threads=1, nodes=2000, seed=3), pebbleton.Player(threads=1, nodes=2000, seed=8)
    a.choose(game)
    b.choose(game)
    second = a.choose(game)
    alone = pebbleton.Player(threads=1, nodes=2000, seed=3)
    alone.choose(game)
    assert np.array_equal(second.shot, alone.choose(game).shot)


def test_the_first_stones_follow_the_opening_rules():
    """The opening rules answer the first stones of an end without a search (for stones
    2 and 3 they may hand over to it: the match test compares every answer)."""
    player = pebbleton.Player(threads=1, nodes=1000, seed=1)
    for stone in range(2):
        c = player.choose(game_at_stone(stone))
        assert c.source == "opening" and c.value is None and c.candidates == []
        assert c.shot.shape == (3,) and c.shot[1] < 0 and c.shot[2] in (0, 1)


@pytest.mark.parametrize("model", ["closed-form", "board"])
def test_candidates_are_reported_as_the_analysis_log_gives_them(model):
    c = pebbleton.Player(threads=2, nodes=2000, seed=2, contact_model=model).choose(game_at_stone(9),
                                                                                    time_left_ms=60000)
    assert c.log["contact_model"] == model and c.log["time_left_ms"]["white"] == 60000
    assert c.log["iterations"] >= 2000 and 1 <= len(c.candidates) <= 5
    assert all(isinstance(k, pebbleton.Candidate) for k in c.candidates)
    assert set(c.log["candidates"][0]) == {"vx", "vy", "spin", "level", "killer", "visits", "iterations", "mean",
                                           "win_probability", "expected_points", "lower_bound",
                                           "lower_bound_win_probability"}
    for ours, logged in zip(c.candidates, c.log["candidates"], strict=True):
        assert ours.iterations == logged["iterations"] and ours.level == logged["level"]
        assert ours.lower_bound == pytest.approx(logged["lower_bound"], abs=1e-6)
        assert ours.shot[2] == logged["spin"] and ours.value == pytest.approx(logged["mean"], abs=1e-6)
    # The readable values: a win probability, and points while more than four ends are left.
    assert 0 <= c.log["chosen"]["win_probability"] <= 1
    assert c.log["chosen"]["win_probability"] == pytest.approx(c.candidates[0].win_probability, abs=1e-6)
    means = [k.value for k in c.candidates]
    assert means == sorted(means, reverse=True) and c.value == pytest.approx(means[0], abs=1e-6)
    # The shot lies in the chosen (best) candidate's region.
    assert c.shot[2] == c.candidates[0].shot[2]


@pytest.mark.parametrize("make,error,message", [
    (lambda: pebbleton.Player(threads=0), ValueError, "threads must be 1 to 64"),
    (lambda: pebbleton.Player(nodes=0), ValueError, "nodes must be 1 or more"),
    (lambda: pebbleton.Player(seed=-1), ValueError, "seed must be 0 to 2\\*\\*64 - 1"),
    (lambda: pebbleton.Player(contact_model="rigid-body"), ValueError, "unknown contact_model 'rigid-body'"),
    (lambda: pebbleton.Player(nodes=10).choose(game_at_stone(5), time_left_ms=0), ValueError, "time_left_ms"),
    (lambda: pebbleton.Player(nodes=10).choose(pebbleton.Game()), None, None),
])
def test_bad_player_input_raises(make, error, message):
    if error is None:
        make()  # a fresh game: the opening rules answer at once
        return
    with pytest.raises(error, match=message):
        make()


def test_choosing_in_a_finished_game_raises():
    game = pebbleton.Game(ends=1, seed=3, noise=0.0)
    game.step((-1.0, -27.0, 0))
    for _ in range(15):
        game.step((-1.0, -29.6, 0))
    with pytest.raises(RuntimeError, match="game is over"):
        pebbleton.Player(nodes=10).choose(game)


def test_other_threads_run_while_the_module_simulates():
    """Python code keeps running in another thread during a long simulate_many (with the
    GIL held it could not run at all until the call returned)."""
    shots = np.tile([(-1.0, -29.6, 0), (-0.6, -33.0, 0)], (20000, 1))
    count = [0]
    stop = threading.Event()

    def counter():
        while not stop.is_set():
            count[0] += 1

    t = threading.Thread(target=counter)
    t.start()
    try:
        before = count[0]
        pebbleton.simulate_many(CROWDED, shots, stone=7)
        during = count[0] - before
    finally:
        stop.set()
        t.join()
    assert during > 100


def test_help_explains():
    assert "sheet frame" in pebbleton.__doc__
    for name in ("simulate", "simulate_many", "score_end", "execution_error", "Game", "Player", "CurlingEnv"):
        assert name in pebbleton.__doc__, name
    for f in (pebbleton.simulate, pebbleton.simulate_many, pebbleton.execution_error, pebbleton.score_end,
              pebbleton.Game, pebbleton.Game.step, pebbleton.Game.from_state, pebbleton.Player,
              pebbleton.Player.choose, pebbleton.Player.analyse, pebbleton.CurlingEnv):
        assert len(f.__doc__) > 150, f
    for prop in ("position", "in_play", "end", "stone", "ends", "to_move", "hammer", "score", "end_scores", "over",
                 "winner"):
        assert getattr(pebbleton.Game, prop).__doc__, prop
    assert "mask" in pebbleton.simulate.__doc__ and "rigid-body" in pebbleton.simulate.__doc__
    assert "overlap" in pebbleton.simulate.__doc__  # the closed-form model's stones that end inside others
    assert "threads=1" in pebbleton.Player.__doc__  # reproducible with one thread only
    assert "standardised units" in pebbleton.Player.analyse.__doc__ and "units" in pebbleton.Choice.__doc__
