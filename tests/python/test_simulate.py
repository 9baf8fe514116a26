"""simulate and simulate_many: shapes, round trips, models, bad input, and the fast
simulator's results bit for bit against the C++ simulator called directly."""
import subprocess

import numpy as np
import pytest

import pebbleton
from conftest import CROWDED, sheet_position

DRAW = (-1.0, -29.6, 0)  # rests near the tee (spin 0 curls towards +x)
TAKE_OUT = (-0.6, -33.0, 0)  # removes a stone on the tee


@pytest.mark.parametrize("model", pebbleton.MODELS)
def test_draw_on_an_empty_sheet_rests_in_the_house(model):
    r = pebbleton.simulate(np.zeros((16, 2)), DRAW, model=model)
    assert r.position.shape == (16, 2) and r.in_play.shape == (16,) and r.left_play.shape == (16,)
    assert r.in_play.tolist() == [True] + [False] * 15
    assert np.hypot(r.position[0, 0] - 2.375, r.position[0, 1] - 4.88) < 1.0
    assert not r.left_play.any()
    assert (r.position[1:] == 0).all()


@pytest.mark.parametrize("model", pebbleton.MODELS)
def test_stones_far_from_the_shot_keep_their_exact_place(model):
    pos = sheet_position({0: (2.375, 4.88), 1: (0.5, 9.0)})
    r = pebbleton.simulate(pos, TAKE_OUT, model=model)
    assert r.in_play[1] and (r.position[1] == pos[1]).all()
    # The take-out strikes the stone on the tee.
    assert r.left_play[0] or np.hypot(*(r.position[0] - pos[0])) > 0.2


def test_the_thrown_stone_and_its_colour_come_from_the_stone_argument():
    pos = sheet_position({0: (2.375, 4.88)})
    default = pebbleton.simulate(pos, DRAW)
    assert default.in_play[1]  # the lowest stone not on the sheet
    chosen = pebbleton.simulate(pos, DRAW, stone=6)
    assert chosen.in_play[6] and not chosen.in_play[1]


def test_mask_ignores_stones_and_round_trips_through_many():
    pos = CROWDED.copy()
    mask = np.zeros(16, bool)
    mask[[0, 1]] = True
    masked = pebbleton.simulate(pos, DRAW, mask=mask, stone=7)
    alone = pebbleton.simulate(pos * mask[:, None], DRAW, stone=7)
    assert np.array_equal(masked.position, alone.position)
    assert not masked.in_play[2:7].any()

    shots = np.array([DRAW, TAKE_OUT, (0.8, -30.0, 0), (-1.0, -31.0, 1)])
    many = pebbleton.simulate_many(CROWDED, shots, stone=7)
    assert many.position.shape == (4, 16, 2) and many.in_play.shape == (4, 16) and many.left_play.shape == (4, 16)
    for k, shot in enumerate(shots):
        one = pebbleton.simulate(CROWDED, shot, stone=7)
        assert np.array_equal(one.position, many.position[k])
        assert np.array_equal(one.in_play, many.in_play[k])
    empty = pebbleton.simulate_many(CROWDED, np.zeros((0, 3)), stone=7)
    assert empty.position.shape == (0, 16, 2)


def test_rigid_body_sub_steps_run_and_stay_close():
    one = pebbleton.simulate(np.zeros((16, 2)), DRAW, model="rigid-body")
    fine = pebbleton.simulate(np.zeros((16, 2)), DRAW, model="rigid-body", sub_steps=4)
    assert np.hypot(*(one.position[0] - fine.position[0])) < 0.05


BAD = [
    (dict(position=np.zeros((15, 2))), ValueError, "shape \\(16, 2\\)"),
    (dict(position=np.zeros(32)), ValueError, "shape \\(16, 2\\)"),
    (dict(position=sheet_position({3: (np.nan, 5.0)})), ValueError, "stone 3 .* not finite"),
    (dict(position=sheet_position({2: (2.375, 60.0)})), ValueError, "stone 2 .* outside the play area"),
    (dict(position=sheet_position({2: (4.70, 5.0)})), ValueError, "outside the play area"),
    (dict(position=np.array([(1.6 + 0.4 * (i % 4), 6.0 + 0.4 * (i // 4)) for i in range(16)])), ValueError,
     "no stone is left to throw"),
    (dict(mask=np.ones(5, bool)), ValueError, "mask must be 16 booleans"),
    (dict(shot=(0.0, -29.0)), ValueError, "shape \\(3,\\)"),
    (dict(shot=(np.inf, -29.0, 0)), ValueError, "not finite"),
    (dict(shot=(0.0, -29.0, 2)), ValueError, "spin must be 0 or 1"),
    (dict(shot=(0.0, -80.0, 0)), ValueError, "above the game's limit"),
    (dict(shot="fast"), TypeError, "array of numbers"),
    (dict(model="box2d"), ValueError, "unknown model 'box2d'"),
    (dict(sub_steps=4), ValueError, "rigid-body"),
    (dict(stone=16), ValueError, "stone must be 0 to 15"),
    (dict(position=sheet_position({0: (2.375, 4.88)}), stone=0), ValueError, "stone 0 is to be thrown"),
]


@pytest.mark.parametrize("change,error,message", BAD)
def test_bad_input_raises_a_clear_error(change, error, message):
    args = dict(position=np.zeros((16, 2)), shot=DRAW)
    args.update(change)
    position, shot = args.pop("position"), args.pop("shot")
    with pytest.raises(error, match=message):
        pebbleton.simulate(position, shot, **args)


def test_bad_rows_of_many_are_named():
    with pytest.raises(ValueError, match="shape \\(N, 3\\)"):
        pebbleton.simulate_many(np.zeros((16, 2)), np.zeros((4, 2)))
    with pytest.raises(ValueError, match="shots\\[1\\]: the velocity is not finite"):
        pebbleton.simulate_many(np.zeros((16, 2)), np.array([DRAW, (np.nan, -29.0, 0)]))


def test_fast_models_match_the_cxx_simulator_bit_for_bit(build_dir):
    rng = np.random.default_rng(5)
    cases = []
    for k in range(40):
        pos = CROWDED if k % 2 else sheet_position({0: (2.375, 4.88), 3: (2.0, 8.0)})
        thrown = 7 + k % 4 // 2 if k % 2 else 1 + 3 * (k % 4 == 0)
        shot = (rng.uniform(-2.0, 2.0), rng.uniform(-34.0, -28.5), int(rng.integers(2)))
        cases.append((pos, thrown, shot))
    text = "".join(f"{t} " + " ".join(repr(float(v)) for v in p.ravel()) + f" {s[0]!r} {s[1]!r} {s[2]}\n"
                   for p, t, s in cases)
    out = subprocess.run([str(build_dir / "python" / "python_fastsim_values")], input=text, capture_output=True,
                         text=True, check=True).stdout.splitlines()
    assert len(out) == 4 * len(cases)
    lines = iter(out)
    for pos, thrown, shot in cases:
        for model in ("closed-form", "board"):
            r = pebbleton.simulate(pos, shot, stone=thrown, model=model)
            for colour in (0, 1):
                words = next(lines).split()
                assert words[:2] == [model, str(colour)]
                want = sorted((float.fromhex(x), float.fromhex(y)) for x, y in zip(words[2::2], words[3::2]))
                got = sorted((x, y) for i, (x, y) in enumerate(r.position) if r.in_play[i] and i % 2 == colour)
                assert got == want, (model, colour, shot)


@pytest.mark.parametrize("stones,first_colour,score", [
    ({}, 0, 0),                                                   # empty house: blank
    ({0: (2.375, 4.88), 1: (2.375, 5.50)}, 0, 1),                 # black's stone nearest
    ({0: (2.375, 4.88), 1: (2.375, 5.50)}, 1, -1),                # the same stones, white threw first
    ({0: (2.40, 4.90), 2: (2.00, 4.90), 1: (3.30, 4.88)}, 0, 2),  # two black stones inside white's
    ({0: (2.375, 5.30), 1: (2.375, 4.46)}, 0, 0),                 # a tie for nearest
    ({0: (2.375, 12.0)}, 0, 0),                                   # a guard does not score
])
def test_score_end_counts_as_the_game(stones, first_colour, score):
    assert pebbleton.score_end(sheet_position(stones), first_colour=first_colour) == score


def test_score_end_ignores_masked_stones_and_checks_its_input():
    pos = sheet_position({0: (2.375, 4.88), 1: (2.375, 5.50)})
    assert pebbleton.score_end(pos, mask=np.arange(16) == 1) == -1
    with pytest.raises(ValueError, match="first_colour"):
        pebbleton.score_end(pos, first_colour=2)
    with pytest.raises(ValueError, match="outside the play area"):
        pebbleton.score_end(sheet_position({0: (9.0, 4.88)}))
