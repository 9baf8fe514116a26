"""Self-play in parallel: games between two settings of the searching player, each game in
a worker process (searches within one process take turns, so processes are what runs
them at once), written in the referee's record format (docs/record.md).

    PYTHONPATH=build/python /usr/bin/python3 examples/self_play.py OUT [--games 8] [--jobs 2]
        [--nodes 2000 4000] [--ends 2] [--seed 1] [--referee build/referee]

Games come in pairs with colours swapped and the same execution errors in both games of
a pair, as the referee plays them: player 1 is black in the odd-numbered games. Both
players search on one thread with a fixed node count and their own seed, so a run
repeats exactly. The games go to OUT/games/record.jsonl, each game's lines written
together as it finishes; then `referee merge` tallies them with the referee's own
statistics (wins, pentanomial, Elo interval) into OUT/record.jsonl and writes the match
viewer OUT/match.html.
"""
import argparse
import json
import multiprocessing
import pathlib
import subprocess
import time

import pebbleton

COLOURS = ("black", "white")


def shot_object(v):
    return {"vx": float(v[0]), "vy": float(v[1]), "spin": int(v[2])}


def play_game(task):
    """Plays game number `game` (from 1) and returns its record lines (JSON text)."""
    game_no, args = task
    pair = (game_no + 1) // 2
    black = 0 if game_no % 2 == 1 else 1  # the player (0 or 1) playing black
    players = [pebbleton.Player(threads=1, nodes=n, seed=args.seed * 1000 + 2 * game_no + p)
               for p, n in enumerate(args.nodes)]
    game = pebbleton.Game(args.ends, args.seed, noise=args.noise, pair=pair)
    lines, shots, think, cpu = [], [0, 0], [0.0, 0.0], [0.0, 0.0]
    while not game.over:
        colour, end, stone, hammer = game.to_move, game.end, game.stone, game.hammer
        p = black if colour == 0 else 1 - black
        started, cpu_started = time.monotonic(), time.process_time()
        choice = players[p].choose(game)
        took = (time.monotonic() - started) * 1000.0
        cpu_took = (time.process_time() - cpu_started) * 1000.0  # this worker process, all its threads
        step = game.step(choice.shot, path=True)
        shots[p] += 1
        think[p] += took
        cpu[p] += cpu_took
        lines.append({"type": "shot", "game": game_no, "pair": pair, "end": end + 1, "shot": stone,
                      "colour": COLOURS[colour], "player": p + 1, "requested": shot_object(choice.shot),
                      "executed": shot_object(step["executed"]),
                      "error": {"vx": float(step["executed"][0] - choice.shot[0]),
                                "vy": float(step["executed"][1] - choice.shot[1])},
                      "guard_rule": bool(step["guard_rule"]), "time_ms": took, "cpu_ms": cpu_took,
                      "positions": step["position"].tolist(), "path": step["path"]})
        if step["end_score"] is not None:
            s = step["end_score"]
            lines.append({"type": "end", "game": game_no, "pair": pair, "end": end + 1,
                          "score": {"black": max(s, 0), "white": max(-s, 0)},
                          "total": {"black": game.score[0], "white": game.score[1]},
                          "hammer": COLOURS[hammer], "next_hammer": COLOURS[game.hammer], "from_book": False})
    points = game.score
    winner = None if game.winner is None else (black if game.winner == 0 else 1 - black) + 1
    summary = []
    for p in range(2):
        colour = 0 if p == black else 1
        result = "draw" if winner is None else ("win" if winner == p + 1 else "loss")
        summary.append({"player": p + 1, "colour": COLOURS[colour], "result": result, "points": points[colour],
                        "shots": shots[p], "think_ms": think[p], "cpu_ms": cpu[p], "forfeit": None, "exit": None})
    lines.append({"type": "game", "game": game_no, "pair": pair, "book_entry": None, "black": black + 1,
                  "white": 2 - black, "score": {"black": points[0], "white": points[1]}, "winner": winner,
                  "reason": "normal", "players": summary})
    return [json.dumps(line) for line in lines]


def match_line(args):
    players = [{"player": p + 1, "name": f"pebbleton.Player(nodes={n})",
                "command": f"pebbleton.Player(threads=1, nodes={n}, seed={args.seed}*1000+2*game+{p})",
                "time_ms": 0} for p, n in enumerate(args.nodes)]
    return json.dumps({"type": "match", "referee": {"version": f"pebbleton {pebbleton.__version__} (Python)",
                                                    "commit": "examples/self_play.py"},
                       "players": players, "games": args.games, "pairs": args.games // 2, "ends": args.ends,
                       "seed": args.seed, "noise": args.noise, "clock": "wall", "wall_factor": None, "ready_ms": 0, "jobs": args.jobs, "book": None,
                       "shard": None, "sprt": None})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--games", type=int, default=8, help="games, rounded up to whole pairs (default 8)")
    parser.add_argument("--jobs", type=int, default=2, help="worker processes (default 2)")
    parser.add_argument("--nodes", type=int, nargs=2, default=[2000, 4000], metavar=("N1", "N2"),
                        help="each player's iterations per shot (default 2000 4000)")
    parser.add_argument("--ends", type=int, default=2, help="ends per game (default 2)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the execution errors (default 1)")
    parser.add_argument("--noise", type=float, default=1.0, help="scale of the execution error (default 1)")
    parser.add_argument("--referee", type=pathlib.Path, default=pathlib.Path("build/referee"),
                        help="the referee that tallies the record (default build/referee)")
    args = parser.parse_args()
    args.games += args.games % 2

    folder = args.out / "games"
    folder.mkdir(parents=True, exist_ok=True)
    with open(folder / "record.jsonl", "w") as record:
        record.write(match_line(args) + "\n")
        # spawn: each worker starts a fresh interpreter with its own search tables.
        with multiprocessing.get_context("spawn").Pool(args.jobs) as pool:
            for lines in pool.imap_unordered(play_game, [(g, args) for g in range(1, args.games + 1)]):
                record.write("\n".join(lines) + "\n")
                record.flush()
                print(json.loads(lines[-1])["score"], flush=True)
    if args.referee.exists():
        subprocess.run([str(args.referee), "merge", "--force", "--out", str(args.out), str(folder)], check=True)
        totals = json.loads((args.out / "record.jsonl").read_text().splitlines()[-1])
        print("player 1 score", totals["score"], "Elo", totals["elo"], "interval", totals["elo_lo"], totals["elo_hi"])


if __name__ == "__main__":
    main()
