"""play_match: pairs of games as the referee plays them, the pairs' statistics and the
record."""
import json
import math

import numpy as np
import pytest

import pebbleton
from pebbleton.match import pair_statistics

DRAW = (-1.0, -29.6, 0)


class Scripted:
    """Draws, and every third stone a harder shot; notes the error each stone will get."""

    def __init__(self, name):
        self.name = name
        self.errors = {}

    def choose(self, game):
        self.errors.setdefault((game.seed, game.pair, game.end, game.stone, game.to_move), []).append(
            tuple(game.next_error()))
        shot = DRAW if game.stone % 3 else (0.4, -31.5, 1)
        return pebbleton.Choice(np.array(shot), "scripted", None, [], {})


def test_a_pair_swaps_colours_and_throws_with_the_same_errors(tmp_path):
    a, b = Scripted("a"), Scripted("b")
    record = tmp_path / "record.jsonl"
    result = pebbleton.play_match(a, b, 2, ends=2, seed=9, record=str(record))

    assert [(g["game"], g["pair"], g["black"], g["white"]) for g in result.games] == [
        (1, 1, 1, 2), (2, 1, 2, 1), (3, 2, 1, 2), (4, 2, 2, 1)]
    # The same stone of the same end in both games of a pair gets the same error.
    seen = {}
    for player in (a, b):
        for (seed, pair, end, stone, _colour), errors in player.errors.items():
            seen.setdefault((pair, end, stone), []).extend(errors)
    assert all(len(e) == 2 and e[0] == e[1] for e in seen.values())
    assert len({e[0] for e in seen.values()}) == len(seen)  # and different stones differ

    lines = [json.loads(line) for line in record.read_text().splitlines()]
    assert [lines[0]["type"], lines[-1]["type"]] == ["match", "totals"]
    assert lines[0]["games"] == 4 and lines[0]["seed"] == 9 and lines[0]["ends"] == 2
    games = [line for line in lines if line["type"] == "game"]
    assert games == result.games
    for g in games:
        shots = [line for line in lines if line["type"] == "shot" and line["game"] == g["game"]]
        ends = [line for line in lines if line["type"] == "end" and line["game"] == g["game"]]
        assert len(shots) == 16 * len(ends) and len(ends) >= 2
        assert ends[-1]["total"] == g["score"]
        assert sum(p["shots"] for p in g["players"]) == len(shots)
        for s in shots:
            assert s["player"] == (g["black"] if s["colour"] == "black" else g["white"])
            assert s["error"]["vx"] == pytest.approx(s["executed"]["vx"] - s["requested"]["vx"])
        # The hammer passes as the rules say: next_hammer is the next end's hammer.
        assert all(e["next_hammer"] == n["hammer"] for e, n in zip(ends, ends[1:]))
    totals = lines[-1]
    assert totals == {k: (None if isinstance(v, float) and not math.isfinite(v) else v)
                      for k, v in result.totals.items()}
    assert sum(totals["pentanomial"]) == 2
    assert totals["players"][0]["wins"] == totals["players"][1]["losses"]


def test_a_searching_player_plays_a_tiny_match():
    player = pebbleton.Player(threads=1, nodes=32, seed=3)
    result = pebbleton.play_match(player, Scripted("s"), 1, ends=1, seed=2, names=["pebbleton", "scripted"])
    assert len(result.games) == 2
    assert [p["name"] for p in result.totals["players"]] == ["pebbleton", "scripted"]
    assert result.totals["players"][0]["shots"] >= 16


@pytest.mark.parametrize("pentanomial, score, elo, lo, hi, los", [
    ([0, 0, 3, 0, 0], 0.5, 0.0, None, None, None),             # every pair split: no spread
    ([0, 0, 0, 0, 2], 1.0, math.inf, None, None, None),        # every pair won
    ([0, 0, 1, 1, 0], 0.625, 88.7395, -33.6238, 238.9172, 0.921350),
    ([0, 1, 2, 1, 0], 0.5, 0.0, -125.5748, 125.5748, 0.5),
    ([2, 0, 0, 0, 1], 1 / 3, -120.4120, -math.inf, 325.3177, 0.270146),  # a bound past 0
])
def test_pair_statistics_as_the_referee_gives_them(pentanomial, score, elo, lo, hi, los):
    s = pair_statistics(pentanomial)
    assert s["score"] == pytest.approx(score)
    for key, want in (("elo", elo), ("elo_lo", lo), ("elo_hi", hi), ("los", los)):
        if want is None or math.isinf(want):
            assert s[key] == want, key
        else:
            assert s[key] == pytest.approx(want, abs=1e-4), key


def test_bad_arguments_are_refused():
    with pytest.raises(ValueError, match="pairs"):
        pebbleton.play_match(Scripted("a"), Scripted("b"), 0)
    with pytest.raises(ValueError, match="names"):
        pebbleton.play_match(Scripted("a"), Scripted("b"), 1, names=["only one"])
