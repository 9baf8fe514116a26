"""Arguments across the module: whole numbers that refuse fractions and text with a
TypeError naming the argument, seeds over their whole range, bounds with the reason in
the message, positions that are not numbers, and overlapping stones."""
import numpy as np
import pytest

import pebbleton
from conftest import sheet_position

DRAW = (-1.0, -29.6, 0)
EMPTY = np.zeros((16, 2))


def game_at(stone):
    game = pebbleton.Game(ends=1, seed=4)
    for k in range(stone):
        game.step((-1.0 + 0.1 * k, -29.5, 0))
    return game


NOT_WHOLE = [
    (lambda v: pebbleton.simulate(EMPTY, DRAW, stone=v), "stone"),
    (lambda v: pebbleton.simulate(EMPTY, DRAW, model="rigid-body", sub_steps=v), "sub_steps"),
    (lambda v: pebbleton.score_end(EMPTY, first_colour=v), "first_colour"),
    (lambda v: pebbleton.execution_error(DRAW, v), "rng_seed"),
    (lambda v: pebbleton.execution_error(DRAW, 1, pair=v), "pair"),
    (lambda v: pebbleton.Game(ends=v), "ends"),
    (lambda v: pebbleton.Game(seed=v), "seed"),
    (lambda v: pebbleton.Player(threads=v), "threads"),
    (lambda v: pebbleton.Player(nodes=v), "nodes"),
    (lambda v: pebbleton.Player(seed=v), "seed"),
    (lambda v: pebbleton.Player(nodes=10).choose(game_at(5), time_left_ms=v), "time_left_ms"),
    (lambda v: pebbleton.Player(nodes=10).analyse(game_at(5), k=v), "k"),
    (lambda v: pebbleton.Game.from_state(EMPTY, stone=v), "stone"),
]


@pytest.mark.parametrize("call,name", NOT_WHOLE)
@pytest.mark.parametrize("value", [1.5, 1.0, "3"])
def test_whole_number_arguments_refuse_other_types(call, name, value):
    with pytest.raises(TypeError, match=f"^{name} must be an integer, got {type(value).__name__}$"):
        call(value)


def test_numpy_integers_are_whole_numbers():
    r = pebbleton.simulate(EMPTY, DRAW, stone=np.int64(3))
    assert r.in_play[3]
    assert pebbleton.Player(threads=np.uint8(1), nodes=np.int32(10), seed=np.uint64(2**64 - 1)).settings["seed"] \
        == 2**64 - 1


@pytest.mark.parametrize("seed", [0, 2**63 - 1, 2**63, 2**64 - 1])
def test_player_seeds_cover_64_bits(seed):
    assert pebbleton.Player(nodes=10, seed=seed).settings["seed"] == seed


OUT_OF_RANGE = [
    (lambda: pebbleton.Player(seed=2**64), "seed must be 0 to 2\\*\\*64 - 1"),
    (lambda: pebbleton.Player(seed=-1), "seed must be 0 to 2\\*\\*64 - 1"),
    (lambda: pebbleton.Game(seed=2**32), "seed must be 0 to 4294967295"),
    (lambda: pebbleton.Player(nodes=10**9 + 1), "nodes must be 1 to 1000000000 \\(the player's limit"),
    (lambda: pebbleton.Game(noise=1e300), "noise must be 0 to 10 \\(1 is the game's execution error\\), got 1e\\+300"),
    (lambda: pebbleton.Game(noise=10.5), "noise must be 0 to 10"),
    (lambda: pebbleton.Game(noise=-0.1), "noise must be 0 to 10"),
    (lambda: pebbleton.execution_error(DRAW, 1, scale=1e300), "scale must be 0 to 10"),
    (lambda: pebbleton.execution_error(DRAW, 1, scale=float("inf")), "scale must be 0 to 10"),
    (lambda: pebbleton.Player(nodes=10).analyse(game_at(5), k=0), "k must be 1 to 64"),
    (lambda: pebbleton.Game(pair=0), "pair must be 1 to"),  # pairs count from 1, as the referee's
    (lambda: pebbleton.execution_error(DRAW, 1, pair=0), "pair must be 1 to"),
]


@pytest.mark.parametrize("call,message", OUT_OF_RANGE)
def test_out_of_range_values_say_the_range(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_the_largest_noise_and_node_count_are_accepted():
    pebbleton.Game(noise=10.0).step(DRAW)
    pebbleton.Player(nodes=10**9)
    assert pebbleton.MAX_NODES == 10**9 and pebbleton.MAX_NOISE == 10.0


@pytest.mark.parametrize("position,message", [
    (np.full((16, 2), None), "position must be an array of numbers, got dtype object"),
    (np.full((16, 2), "a"), "position must be an array of numbers, got dtype <U1"),
    ([["x", "y"]] * 16, "position must be an array of numbers"),
])
def test_positions_that_are_not_numbers_raise_type_error(position, message):
    with pytest.raises(TypeError, match=message):
        pebbleton.simulate(position, DRAW)


def test_values_that_are_not_finite_are_named_before_counting_stones():
    with pytest.raises(ValueError, match="stone 0 .* not finite"):
        pebbleton.simulate(np.full((16, 2), np.nan), DRAW)


@pytest.mark.parametrize("apart,refused", [
    (0.0, True),     # coincident
    (0.154, True),   # a closed-form rest inside another stone
    (0.279, True),
    (0.2849, False),  # the closest the rigid-body board left touching stones
    (0.29, False),   # touching
    (1.0, False),
])
def test_overlapping_stones_are_refused(apart, refused):
    position = sheet_position({0: (2.375, 4.88), 3: (2.375 + apart, 4.88)})
    calls = [lambda: pebbleton.simulate(position, DRAW, stone=1),
             lambda: pebbleton.simulate_many(position, np.array([DRAW]), stone=1, model="rigid-body"),
             lambda: pebbleton.Game.from_state(position, stone=4)]
    for call in calls:
        if refused:
            with pytest.raises(ValueError, match="stones 0 and 3 overlap: their centres are .* m apart"):
                call()
        else:
            call()
    # Scoring measures distances only: stones inside each other score as they lie (black's
    # stone 0 on the tee is nearest, unless white's stone 3 is there too: a tie).
    assert pebbleton.score_end(position) == (0 if apart == 0 else 1)


def test_numpys_own_failure_is_raised_as_it_is():
    """A copy NumPy cannot make (2 TiB of shots from a broadcast view) is its MemoryError,
    not a complaint about the numbers."""
    huge = np.broadcast_to(np.array(DRAW, dtype=float), (10**11, 3))
    with pytest.raises(MemoryError):
        pebbleton.simulate_many(EMPTY, huge)
