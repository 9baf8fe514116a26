"""The whole player from Python: analysis of the positions the player answers without a
search (the opening stones, a decisive shot on an empty sheet), every root candidate,
and the player's command-line options for the search."""
import copy
import pickle

import numpy as np
import pytest

import pebbleton
from conftest import ROOT

WEIGHTS = ROOT / "nets" / "eval-6a358916fbc4.bin"


def opening_game(stones):
    game = pebbleton.Game(ends=4, seed=3)
    for k in range(stones):
        game.step((1.0 if k % 2 else -1.0, -29.6, k % 2))  # draws towards the house
    return game


@pytest.mark.parametrize("stones", [0, 1, 2, 3])
def test_the_opening_stones_are_searched_and_the_rules_answer_said(stones):
    game = opening_game(stones)
    a = pebbleton.Player(nodes=320, seed=1).analyse(game, k=None)
    assert a.source == "search" and a.iterations >= 320 and a.value is not None and a.win_probability is not None
    assert len(a.candidates) >= 8 and a.candidates[0].value >= a.candidates[-1].value
    choice = pebbleton.Player(nodes=320, seed=1).choose(game)
    if choice.source == "opening":
        assert a.rule_source == "opening" and np.array_equal(a.rule_shot, choice.shot)
    else:  # the opening rules left this stone to the search
        assert a.rule_source is None and a.rule_shot is None


def test_a_decisive_empty_sheet_is_searched_too():
    # With the sheet empty after the opening stones the search plays a fixed shot unsearched.
    empty = pebbleton.Game.from_state(np.zeros((16, 2)), stone=6, end=1, end_scores=[1], ends=8)
    choice = pebbleton.Player(nodes=320, seed=1).choose(empty)
    assert choice.source == "killer"
    a = pebbleton.Player(nodes=320, seed=1).analyse(empty)
    assert a.source == "search" and a.iterations >= 320 and a.candidates
    assert a.rule_source == "killer" and np.array_equal(a.rule_shot, choice.shot)
    # Where the player searches anyway, nothing is said about rules.
    busy = opening_game(6)
    assert pebbleton.Player(nodes=64, seed=1).analyse(busy).rule_source is None


def test_every_candidate_is_listed_with_k_none():
    game = opening_game(6)
    player = pebbleton.Player(nodes=640, seed=2)
    every = player.analyse(game, k=None).candidates
    assert len(every) > 5
    assert len(pebbleton.Player(nodes=640, seed=2).analyse(game, k=pebbleton.MAX_CANDIDATES).candidates) == len(every)


def test_options_reach_the_search_and_travel_with_the_player():
    game = opening_game(6)
    tuned = pebbleton.Player(nodes=200, seed=1, options=["--param", "root_explore=3", "--profile", "strong"])
    assert tuned.settings["contact_model"] == "board"  # the profile's
    assert pebbleton.Player(nodes=200, options=["--profile", "strong"], contact_model="closed-form") \
        .settings["contact_model"] == "closed-form"  # the argument overrides the profile
    log = tuned.choose(game).log
    # The profile's own parameters beside the one given.
    assert log["params"] == {"root_explore": 3.0, "delivery_shots": 1.0, "playout_clear": 1.0,
                             "short_stone_killers": 1.0} and log["contact_model"] == "board"
    for twin in (pickle.loads(pickle.dumps(tuned)), copy.copy(tuned)):
        assert twin.settings == tuned.settings
        assert np.array_equal(twin.choose(game).shot, pebbleton.Player(
            nodes=200, seed=1, options=["--param", "root_explore=3", "--profile", "strong"]).choose(game).shot)


def test_the_node_clock_spends_what_is_left():
    game = opening_game(6)
    player = pebbleton.Player(seed=1, options=["--node-clock", "20000"])
    full = player.choose(game).log
    assert full["node_clock_left"] == 20000 and full["iterations"] > 16
    late = player.choose(game, node_clock_used=19990).log
    assert late["node_clock_left"] == 10 and late["iterations"] < full["iterations"]


def test_the_learned_evaluation_plays_with_its_weights():
    game = opening_game(6)
    learned = pebbleton.Player(nodes=200, seed=1, options=["--eval", "learned", "--weights", str(WEIGHTS)])
    shot = learned.choose(game).shot
    assert shot in pebbleton.spaces.ShotSpace()
    assert pickle.loads(pickle.dumps(learned)).settings["options"][-1] == str(WEIGHTS)


@pytest.mark.parametrize("options,message", [
    (["--threads", "2"], "'--threads' is not one of"),
    (["--log=/tmp/x"], "'--log=/tmp/x' is not one of"),
    (["--end-scores", "played"], "is not one of"),
    (["--param", "no_such=1"], "unknown parameter 'no_such'"),
    (["--profile", "weak"], "unknown profile 'weak'"),
    (["--eval", "learned"], "needs --weights"),
    (["--eval", "learned", "--weights", "/nonexistent/weights.bin"], "--weights"),
    (["--node-clock", "lots"], "--node-clock"),
])
def test_bad_options_are_refused(options, message):
    with pytest.raises(ValueError, match=message):
        pebbleton.Player(options=options)


def test_bad_analysis_arguments():
    with pytest.raises(TypeError, match="node_clock_used must be an integer"):
        pebbleton.Player(nodes=16).choose(opening_game(6), node_clock_used=1.5)
    with pytest.raises(ValueError, match="k must be 1 to 64"):
        pebbleton.Player(nodes=16).analyse(opening_game(6), k=0)
