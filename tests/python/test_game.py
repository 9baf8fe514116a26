"""Game against matches the referee played: the same seed and shots give every
executed shot, position and end score of the record; Player against the real player's
analysis log in a match it played; and the environment's own rules and errors."""
import json
import subprocess

import numpy as np
import pytest

import pebbleton


def play_match(build_dir, out, seed, ends, players, games=2):
    subprocess.run([str(build_dir / "referee"), "--games", str(games), "--ends", str(ends), "--seed", str(seed),
                    "--time-ms", "600000", "--quiet", "--out", str(out)] + players,
                   check=True, capture_output=True)
    lines = [json.loads(line) for line in (out / "record.jsonl").read_text().splitlines()]
    match = lines[0]
    games = {}
    for line in lines[1:]:
        if line["type"] in ("shot", "end"):
            games.setdefault(line["game"], []).append(line)
    return match, games


def shot_of(record):
    return (record["vx"], record["vy"], record["spin"])


def as_float32(v):
    return np.asarray(v, dtype=np.float32)


def replay(match, lines, choose=None):
    """Steps a Game through one recorded game; choose(game, line) is called before
    each shot and returns the shot to play (default: the recorded request)."""
    game = pebbleton.Game(ends=match["ends"], seed=match["seed"], noise=match["noise"], pair=lines[0]["pair"])
    ends_seen = 0
    for line in lines:
        if line["type"] == "end":
            assert game.end_scores[ends_seen] == line["score"]["black"] - line["score"]["white"]
            assert game.score == (line["total"]["black"], line["total"]["white"])
            ends_seen += 1
            continue
        assert (game.end, game.stone) == (line["end"] - 1, line["shot"])
        assert game.to_move == (0 if line["colour"] == "black" else 1)
        shot = choose(game, line) if choose else shot_of(line["requested"])
        step = game.step(shot)
        assert np.array_equal(as_float32(step["executed"][:2]), as_float32(shot_of(line["executed"])[:2]))
        assert step["guard_rule"] == line["guard_rule"]
        assert np.array_equal(as_float32(step["position"]), as_float32(line["positions"]))
    assert game.over and ends_seen == len(game.end_scores)
    return game


def test_game_replays_a_referee_match_exactly(build_dir, tmp_path):
    match, games = play_match(build_dir, tmp_path / "m", seed=7, ends=2,
                              players=[str(build_dir / "drawbot"), str(build_dir / "rulebot")])
    assert len(games) == 2
    for lines in games.values():
        assert sum(line["type"] == "shot" for line in lines) == 32
        replay(match, lines)


def test_player_answers_as_the_real_player_in_a_match(build_dir, tmp_path):
    log = tmp_path / "analysis.jsonl"
    player = f"{build_dir / 'pebbleton'} --threads 1 --nodes 3000 --seed 11 --log {log}"
    match, games = play_match(build_dir, tmp_path / "m", seed=9, ends=1, players=[player, str(build_dir / "drawbot")])
    logged = iter(json.loads(line) for line in log.read_text().splitlines())
    for lines in games.values():
        ours = pebbleton.Player(threads=1, nodes=3000, seed=11)  # a fresh process per game

        def choose(game, line):
            if line["player"] != 1:
                return shot_of(line["requested"])
            want = next(logged)
            got = ours.choose(game, time_left_ms=want["time_left_ms"][line["colour"]])
            for key in ("source", "candidates", "iterations", "budget_ms", "chosen", "end", "shot", "colour", "score"):
                assert got.log[key] == want[key], key
            assert np.array_equal(as_float32(got.shot[:2]), as_float32(shot_of(line["requested"])[:2]))
            return got.shot

        replay(match, lines, choose)


def test_game_rules_and_state():
    """One end without noise: the free-guard-zone rule, scoring, the end of the game."""
    game = pebbleton.Game(ends=1, seed=3, noise=0.0)
    assert (game.end, game.stone, game.to_move, game.hammer, game.score, game.over) == (0, 0, 0, 1, (0, 0), False)
    guard = (-1.0, -27.0, 0)  # short of the house, in front of the tee line
    first = game.step(guard)
    assert first["in_play"][0] and not first["guard_rule"] and first["end_score"] is None
    assert np.array_equal(first["executed"], np.asarray(guard, np.float32))  # no noise: the shot exactly
    # White's stone 1 may not remove black's guard: the position is put back.
    hit = game.step((-0.6, -33.0, 0))
    assert hit["guard_rule"] and np.array_equal(hit["position"][0], first["position"][0]) and not hit["in_play"][1]
    obs = game.observation()
    assert obs["stone"] == 2 and obs["to_move"] == 0 and obs["position"].shape == (16, 2)
    for _ in range(14):
        last = game.step((-1.0, -29.6, 0))
    assert last["end_score"] == -2 and game.end_scores == [-2] and game.score == (0, 2)
    assert game.over and last["over"] and game.winner == 1 and game.to_move is None
    with pytest.raises(RuntimeError, match="game is over"):
        game.step((-1.0, -29.6, 0))
    game.reset()
    assert (game.end, game.stone, game.score, game.end_scores) == (0, 0, (0, 0), [])


def test_execution_error_is_the_games():
    shot = (-1.0, -29.6, 0)
    game = pebbleton.Game(ends=2, seed=21, pair=3)
    for _ in range(5):
        game.step(shot)
    executed = game.step(shot)["executed"]
    assert np.array_equal(executed, pebbleton.execution_error(shot, 21, pair=3, end=0, stone=5))
    assert not np.array_equal(executed, pebbleton.execution_error(shot, 21, pair=3, end=0, stone=4))
    assert np.array_equal(pebbleton.execution_error(shot, 21, scale=0.0), np.asarray(shot, np.float32))
    errors = np.array([pebbleton.execution_error(shot, s)[:2] for s in range(200)]) - shot[:2]
    assert 0.01 < errors.std(axis=0).max() < 1.0


@pytest.mark.parametrize("make,message", [
    (lambda: pebbleton.Game(ends=0), "ends must be 1 to 10"),
    (lambda: pebbleton.Game(noise=float("nan")), "noise"),
    (lambda: pebbleton.Game().step((0.0, -29.0, 3)), "spin must be 0 or 1"),
    (lambda: pebbleton.execution_error((0.0, float("inf"), 0), 1), "not finite"),
    (lambda: pebbleton.execution_error((0.0, -29.0, 0), 1, stone=16), "stone must be 0 to 15"),
])
def test_bad_game_input_raises(make, message):
    with pytest.raises(ValueError, match=message):
        make()


def test_a_tie_plays_an_extra_end():
    game = pebbleton.Game(ends=1, seed=3, noise=0.0)
    for _ in range(16):
        game.step((0.0, -40.0, 0))  # every stone through the house: a blank end
    assert game.end_scores == [0] and not game.over and game.ends == 2 and game.end == 1
