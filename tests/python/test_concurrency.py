"""The module under threads and processes: first calls from two threads at once, one Game
stepped from several threads, Players searching from several threads, pickling and
copying for multiprocessing, and Ctrl-C during a search. Anything that could hang runs in a subprocess with a timeout, so a hang
fails the test instead of stalling the run."""
import copy
import multiprocessing
import os
import pickle
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import pebbleton
from conftest import CROWDED

DRAW = (-1.0, -29.6, 0)


def run_python(code, timeout):
    """Runs code in a fresh interpreter with this one's module path; returns the process."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout, env=dict(os.environ))


# Each case is the first call of two threads in a fresh process, NumPy not imported by
# the script: before NumPy's set-up moved to the import, these hung 20 times in 20.
FIRST_CALLS = {
    "step": "games = [pb.Game(seed=1), pb.Game(seed=2)]\ncall = lambda k: games[k].step((-1.0, -29.6, 0))",
    "simulate": "call = lambda k: pb.simulate([[0.0, 0.0]] * 16, (-1.0, -29.6, 0))",
    "simulate_many": "call = lambda k: pb.simulate_many([[0.0, 0.0]] * 16, [(-1.0, -29.6, 0)] * 50)",
}


@pytest.mark.parametrize("name", sorted(FIRST_CALLS))
def test_first_calls_from_two_threads_do_not_deadlock(name):
    code = "import threading, pebbleton as pb\n" + FIRST_CALLS[name] + """
threads = [threading.Thread(target=call, args=(k,)) for k in range(2)]
for t in threads: t.start()
for t in threads: t.join()
print("joined")
"""
    for _ in range(3):  # a fresh process each time: the set-up happens once per process
        try:
            out = run_python(code, timeout=60)
        except subprocess.TimeoutExpired:
            pytest.fail(f"two threads' first {name} calls hung")
        assert out.returncode == 0 and out.stdout.strip() == "joined", out.stderr


def test_one_game_stepped_from_several_threads_loses_no_throw():
    """Every step either throws its stone or raises at once: the game's stone count is
    the number of steps that returned."""
    game = pebbleton.Game(ends=1, seed=5)
    done, refused = [], []
    lock = threading.Lock()

    def stepper():
        while True:
            try:
                game.step(DRAW)
                with lock:
                    done.append(1)
            except RuntimeError as e:
                if "over" in str(e):
                    return
                assert "another thread" in str(e)
                with lock:
                    refused.append(1)

    threads = [threading.Thread(target=stepper) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(done) == 16 and game.over and len(game.end_scores) == 1


def game_midway():
    game = pebbleton.Game(ends=2, seed=9, pair=4)
    for k in range(7):
        game.step((-1.0 + 0.2 * k, -29.5, k % 2))
    return game


def same_game(a, b):
    return (np.array_equal(a.position, b.position) and (a.end, a.stone, a.score, a.end_scores, a.hammer, a.over)
            == (b.end, b.stone, b.score, b.end_scores, b.hammer, b.over) and (a.seed, a.pair, a.noise, a.ends)
            == (b.seed, b.pair, b.noise, b.ends))


def test_players_searching_in_threads_answer_as_each_alone():
    """Each Player searches in its own tables with its own generators: two searching at
    once from two threads (and a third calling one of them meanwhile) choose what each
    chooses alone in the same calls."""
    game = game_midway()
    settings = [dict(threads=1, nodes=800, seed=5), dict(threads=1, nodes=800, seed=6, contact_model="board")]
    alone = []
    for s in settings:
        player = pebbleton.Player(**s)
        alone.append([player.choose(game).shot for _ in range(2)])
    players = [pebbleton.Player(**s) for s in settings]
    together = [[], []]

    def search(k):
        together[k].append(players[k].choose(game).shot)

    threads = [threading.Thread(target=search, args=(k,)) for k in (0, 1, 0)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    search(1)
    # Player 0's two calls took turns in either order.
    for k in range(2):
        assert sorted(tuple(s) for s in together[k]) == sorted(tuple(s) for s in alone[k]), k


COPIES = {
    "pickle": lambda x: pickle.loads(pickle.dumps(x)),
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


@pytest.mark.parametrize("how", sorted(COPIES))
def test_a_copied_game_has_the_whole_state_and_plays_on_alike(how):
    game = game_midway()
    twin = COPIES[how](game)
    assert type(twin) is pebbleton.Game and same_game(game, twin)
    for _ in range(12):  # into the next end: the score, the hammer, the errors of end 1
        a, b = game.step(DRAW), twin.step(DRAW)
        assert np.array_equal(a["executed"], b["executed"]) and np.array_equal(a["position"], b["position"])
    assert same_game(game, twin) and game.end == 1
    twin.step(DRAW)
    assert twin.stone != game.stone  # independent afterwards
    assert same_game(game.clone(), game)


@pytest.mark.parametrize("how", sorted(COPIES))
def test_a_copied_player_has_the_settings_and_starts_afresh(how):
    player = pebbleton.Player(threads=1, nodes=600, seed=2**64 - 1, contact_model="board")
    game = game_midway()
    first = player.choose(game)
    twin = COPIES[how](player)
    assert twin.settings == player.settings == {"threads": 1, "nodes": 600, "seed": 2**64 - 1,
                                                "contact_model": "board", "options": []}
    assert np.array_equal(twin.choose(game).shot, first.shot)  # its generators start from the seed


def equal(a, b):
    if isinstance(a, np.ndarray):
        return np.array_equal(a, b)
    if isinstance(a, (tuple, list)):
        return type(a) is type(b) and len(a) == len(b) and all(equal(x, y) for x, y in zip(a, b))
    return a == b


def test_results_pickle_as_themselves():
    sim = pebbleton.simulate(CROWDED, DRAW, stone=7)
    choice = pebbleton.Player(threads=1, nodes=300, seed=1).choose(game_midway())
    analysis = pebbleton.Player(threads=1, nodes=300, seed=1).analyse(game_midway(), k=3)
    for result in (sim, choice, analysis, analysis.candidates[0]):
        back = pickle.loads(pickle.dumps(result))
        assert type(back) is type(result) and type(result).__module__ == "pebbleton"
        assert equal(back, result)


def test_work_spreads_over_processes():
    shots = [DRAW, (-0.6, -33.0, 0), (1.0, -29.6, 1)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.starmap(pebbleton.simulate, [(CROWDED, s) for s in shots])
        games = pool.map(copy.deepcopy, [game_midway()])
    for shot, r in zip(shots, results):
        assert np.array_equal(r.position, pebbleton.simulate(CROWDED, shot).position)
    assert same_game(games[0], game_midway())


SEARCH_FOR_AGES = """
    game = pb.Game(ends=1, seed=4)
    for k in range(6):
        game.step((-1.0 + 0.1 * k, -29.5, 0))
    player = pb.Player(threads=1, nodes=10**9, seed=1)
    work = lambda: player.choose(game)
"""
# A minute of rigid-body shots (about half a millisecond each), one call.
SIMULATE_FOR_AGES = """
    import numpy as np
    shots = np.tile([[-0.5, -30.0, 0]], (100000, 1))
    work = lambda: pb.simulate_many(np.zeros((16, 2)), shots, stone=0, model="rigid-body")
"""


@pytest.mark.parametrize("setup", [SEARCH_FOR_AGES, SIMULATE_FOR_AGES], ids=["search", "simulate_many"])
def test_ctrl_c_stops_a_long_call(setup):
    code = "import time, pebbleton as pb\n" + textwrap.dedent(setup) + textwrap.dedent("""
    print("working", flush=True)
    try:
        work()
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    """)
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "working"
        time.sleep(1.0)  # well into the call
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        took = time.monotonic() - sent
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert out.strip() == "interrupted" and proc.returncode == 0, err
    # Within a second on a quiet machine; the bound leaves room for a loaded one.
    assert took < 10, took
