"""Player.analyse: the top k root candidates with visits and values, the values read as a
win probability and expected points (as the analysis log reads them), and its agreement
with choose."""
import numpy as np
import pytest

import pebbleton
from conftest import sheet_position


def last_end_game(stone=9, ends=1, seed=4):
    game = pebbleton.Game(ends=ends, seed=seed)
    for k in range(stone):
        game.step((-1.0 + 0.1 * (k % 5), -29.4 - 0.1 * k, k % 2))
    return game


def test_candidates_best_first_with_visits_values_and_win_probabilities():
    a = pebbleton.Player(threads=1, nodes=3000, seed=6).analyse(last_end_game(), k=pebbleton.MAX_CANDIDATES)
    assert a.source == "search" and a.iterations >= 3000
    assert pebbleton.MAX_CANDIDATES >= len(a.candidates) > 5  # every root candidate, beyond the log's five
    values = [c.value for c in a.candidates]
    assert values == sorted(values, reverse=True) and a.value == values[0]
    assert sum(c.visits for c in a.candidates) > 0.5 * a.iterations
    # Every iteration went through exactly one candidate; the decayed weight trails the count.
    assert sum(c.iterations for c in a.candidates) == a.iterations
    assert all(c.visits <= 4 + c.iterations for c in a.candidates)
    wins = [c.win_probability for c in a.candidates]
    assert all(0.0 <= w <= 1.0 for w in wins) and wins == sorted(wins, reverse=True)  # one increasing line
    assert a.win_probability == wins[0]
    # The lower confidence bound lies below the mean, by more where fewer values went in.
    assert all(c.lower_bound <= c.value and c.lower_bound_win_probability <= c.win_probability for c in a.candidates)
    assert any(c.lower_bound < c.value for c in a.candidates)
    assert a.expected_points is None and all(c.expected_points is None for c in a.candidates)  # the last end
    for c in a.candidates:
        assert c.shot.shape == (3,) and c.shot[2] in (0, 1) and np.hypot(*c.shot[:2]) <= pebbleton.MAX_SHOT_SPEED
        assert c.level == 14 or c.killer


def test_the_first_candidates_and_shot_are_chooses():
    game = last_end_game(stone=7, ends=3)
    chosen = pebbleton.Player(threads=1, nodes=2000, seed=3).choose(game)
    a = pebbleton.Player(threads=1, nodes=2000, seed=3).analyse(game, k=8)
    assert np.array_equal(a.shot, chosen.shot) and a.value == pytest.approx(chosen.value, abs=1e-6)
    assert a.log["candidates"][:5] == chosen.log["candidates"] and a.log["iterations"] == chosen.log["iterations"]
    assert len(a.log["candidates"]) == 8  # the log lists the k asked for
    as_tuples = lambda cs: [c._replace(shot=tuple(c.shot)) for c in cs]  # noqa: E731
    assert as_tuples(a.candidates[:5]) == as_tuples(chosen.candidates)  # the same named tuples
    for ours, logged in zip(a.candidates, a.log["candidates"]):  # the log rounds to 6 places
        assert (ours.visits, ours.value, ours.killer) == (pytest.approx(logged["visits"], abs=1e-6),
                                                          pytest.approx(logged["mean"], abs=1e-6), logged["killer"])
        assert ours.iterations == logged["iterations"]
        assert ours.win_probability == pytest.approx(logged["win_probability"], abs=1e-6)
        assert ours.expected_points == pytest.approx(logged["expected_points"], abs=1e-6)
    assert len(a.candidates) == 8
    assert len(pebbleton.Player(threads=1, nodes=500, seed=3).analyse(game, k=3).candidates) == 3


def test_expected_points_while_the_search_counts_points():
    a = pebbleton.Player(threads=1, nodes=1000, seed=2).analyse(last_end_game(stone=5, ends=8), k=4)
    assert a.value is not None and a.expected_points is not None and 0 <= a.win_probability <= 1
    for c in a.candidates:
        assert c.expected_points is not None and 0 <= c.win_probability <= 1


def test_the_opening_stones_are_searched_too():
    game = pebbleton.Game(ends=1, seed=1)
    game.step((-1.0, -27.0, 0))  # a guard
    assert pebbleton.Player(threads=1, nodes=1000, seed=2).choose(game).source == "opening"
    a = pebbleton.Player(threads=1, nodes=1000, seed=2).analyse(game)
    assert a.source == "search" and len(a.candidates) == 5 and a.log["source"] == "search"


@pytest.mark.parametrize("stone,lead_of_mover,low,high", [
    (15, -5, 0.0, 0.05),  # the last stone, five down: lost whatever it does
    (14, 5, 0.95, 1.0),   # five up with two stones left: won
])
def test_win_probability_of_decided_games(stone, lead_of_mover, low, high):
    # Second and last end; white scored 5 in the first and gave black the hammer; a guard.
    game = pebbleton.Game.from_state(sheet_position({0: (2.375, 9.0)}), stone=stone, end=1, end_scores=[-5],
                                     ends=2, noise=0.0)
    mover = game.to_move
    assert (game.score[mover] - game.score[1 - mover]) == lead_of_mover
    a = pebbleton.Player(threads=1, nodes=1000, seed=1).analyse(game)
    assert a.source == "search" and low <= a.win_probability <= high
