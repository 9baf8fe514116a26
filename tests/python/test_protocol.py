"""ProtocolPlayer: a program of the game server's protocol as a player in Python."""
import numpy as np
import pytest

import pebbleton


def test_the_program_answers_as_the_module_player(build_dir):
    # The same settings, requests in the same order: the same shots, bit for bit, from
    # the last stones of one end into the next (its score told in between).
    command = [str(build_dir / "pebbleton"), "--threads", "1", "--nodes", "200", "--seed", "11"]
    module = pebbleton.Player(threads=1, nodes=200, seed=11)
    game = pebbleton.Game(ends=2, seed=4)
    for k in range(11):
        game.step((1.0 if k % 2 else -1.0, -29.6, k % 2))
    with pebbleton.ProtocolPlayer(command) as program:
        while game.end == 0 or game.stone < 6:
            by_program, by_module = program.choose(game), module.choose(game)
            assert by_program.source == "protocol" and "BESTSHOT" in by_program.log["reply"]
            assert np.array_equal(np.float32(by_program.shot), np.float32(by_module.shot)), (game.end, game.stone)
            game.step(by_module.shot)


def test_a_program_is_an_opponent(build_dir):
    with pebbleton.ProtocolPlayer(str(build_dir / "drawbot")) as drawbot:
        env = pebbleton.VersusEnv(drawbot, colour=1, ends=1, seed=2)
        env.reset()
        terminated = False
        while not terminated:
            _, _, terminated, _, info = env.step((1.0, -29.6, 1))
        assert env.game.over and all(s in pebbleton.spaces.ShotSpace() for s in info["opponent_shots"])
        # A new game is told as one: the program plays on after a reset.
        env.reset()
        env.step((1.0, -29.6, 1))
        assert env.game.stone == 3


@pytest.mark.parametrize("script,timeout,message", [
    ("exit 0", None, "exited before READYOK"),
    ("printf READYOK; sleep 0.3; printf 'BESTSHOT x y 0 '; sleep 1", None, "malformed reply"),
    ("printf READYOK; sleep 0.3; printf 'BESTSHOT 0 -100 0 '; sleep 1", None, "not a shot the game accepts"),
    ("printf READYOK; sleep 1", 0.3, "no BESTSHOT within 0.3 s"),
])
def test_a_program_that_breaks_the_protocol(script, timeout, message):
    with pebbleton.ProtocolPlayer(["sh", "-c", script], reply_timeout=timeout) as program:
        with pytest.raises(pebbleton.ProtocolError, match=message):
            program.choose(pebbleton.Game())
    with pytest.raises(ValueError, match="command must name a program"):
        pebbleton.ProtocolPlayer([])
