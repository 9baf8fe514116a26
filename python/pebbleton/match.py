"""play_match: two players over pairs of games as the referee plays them, with its
statistics and, if asked, its record (docs/record.md)."""
import json
import math
import time
from typing import Any, Dict, List, NamedTuple, Optional

from pebbleton._core import Game, __version__

_COLOURS = ("black", "white")
_Z95 = 1.959964


class MatchResult(NamedTuple):
    """What play_match played.

    games: one dict per game, as the record's game lines (game, pair, black, white, score,
    winner, reason, players).
    totals: the record's totals line: games, pairs, players (wins, losses, draws, points,
    shots, think_ms), pentanomial (pairs by player 1's points in the pair: 0, 0.5, 1, 1.5,
    2), score (player 1's mean per game), elo, elo_lo, elo_hi (95%) and los, as the
    referee computes them (None where undefined; elo +-inf when every pair was won or lost).
    """
    games: List[Dict[str, Any]]
    totals: Dict[str, Any]


def _elo(score: float) -> float:
    if score <= 0.0:
        return -math.inf
    if score >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


def pair_statistics(pentanomial: List[int]) -> Dict[str, Optional[float]]:
    """score, elo, elo_lo, elo_hi and los of the five pair counts, as the referee's
    statistics give them (None for undefined; an infinite bound as +-inf)."""
    n = sum(pentanomial)
    if n == 0:
        return {"score": None, "elo": None, "elo_lo": None, "elo_hi": None, "los": None}
    mu = sum(c * i / 4 for i, c in enumerate(pentanomial)) / n
    var = sum(c * (i / 4 - mu) ** 2 for i, c in enumerate(pentanomial)) / n
    out: Dict[str, Optional[float]] = {"score": mu, "elo": _elo(mu), "elo_lo": None, "elo_hi": None, "los": None}
    if var > 0:
        se = math.sqrt(var / n)
        out["elo_lo"] = _elo(mu - _Z95 * se)
        out["elo_hi"] = _elo(mu + _Z95 * se)
        out["los"] = 0.5 * (1.0 + math.erf((mu - 0.5) / se / math.sqrt(2.0)))
    return out


def _shot_dict(shot) -> Dict[str, Any]:
    return {"vx": float(shot[0]), "vy": float(shot[1]), "spin": int(shot[2])}


def _json_number(v):
    # The record is strict JSON: an infinite Elo is written as null, as the referee does.
    return None if isinstance(v, float) and not math.isfinite(v) else v


def _play_game(players, names, number: int, pair: int, ends: int, seed: int, noise: float, write) -> Dict[str, Any]:
    # Player 1 is black in the first (odd-numbered) game of each pair.
    black = 0 if number % 2 == 1 else 1
    by_colour = (black, 1 - black)  # index into players for each colour
    game = Game(ends, seed, noise=noise, pair=pair)
    shots = [0, 0]
    think = [0.0, 0.0]
    hammer = game.hammer
    while not game.over:
        colour = game.to_move
        who = by_colour[colour]
        end, stone = game.end, game.stone
        started = time.perf_counter()
        choice = players[who].choose(game)
        elapsed_ms = (time.perf_counter() - started) * 1000.0
        requested = _shot_dict(choice.shot)
        step = game.step(choice.shot)
        executed = _shot_dict(step["executed"])
        shots[who] += 1
        think[who] += elapsed_ms
        write({"type": "shot", "game": number, "pair": pair, "end": end + 1, "shot": stone,
               "colour": _COLOURS[colour], "player": who + 1, "requested": requested, "executed": executed,
               "error": {"vx": executed["vx"] - requested["vx"], "vy": executed["vy"] - requested["vy"]},
               "guard_rule": bool(step["guard_rule"]), "time_ms": round(elapsed_ms), "cpu_ms": None,
               "positions": [[float(x), float(y)] for x, y in step["position"]]})
        if step["end_score"] is not None:
            v = int(step["end_score"])
            total = game.score
            # A side that scores gives the hammer up (a steal leaves it where it was); a
            # blank end keeps it.
            next_hammer = hammer if v == 0 else (1 if v > 0 else 0)
            write({"type": "end", "game": number, "pair": pair, "end": end + 1,
                   "score": {"black": max(v, 0), "white": max(-v, 0)},
                   "total": {"black": int(total[0]), "white": int(total[1])},
                   "hammer": _COLOURS[hammer], "next_hammer": _COLOURS[next_hammer], "from_book": False})
            hammer = next_hammer
    points = [int(p) for p in game.score]  # by colour
    winner_colour = game.winner
    winner = None if winner_colour is None else by_colour[winner_colour] + 1
    line = {"type": "game", "game": number, "pair": pair, "book_entry": None,
            "black": by_colour[0] + 1, "white": by_colour[1] + 1,
            "score": {"black": points[0], "white": points[1]}, "winner": winner, "reason": "normal",
            "players": []}
    for who in (0, 1):
        colour = by_colour.index(who)
        result = "draw" if winner is None else ("win" if winner == who + 1 else "loss")
        line["players"].append({"player": who + 1, "name": names[who], "colour": _COLOURS[colour],
                                "result": result, "points": points[colour], "shots": shots[who],
                                "think_ms": round(think[who]), "cpu_ms": None, "forfeit": None, "exit": None,
                                "analysis": None})
    write(line)
    return line


def play_match(a, b, pairs: int, *, ends: int = 8, seed: int = 1, noise: float = 1.0,
               record: Optional[str] = None, names: Optional[List[str]] = None) -> MatchResult:
    """Plays `pairs` pairs of games between players a (player 1) and b (player 2), as the
    referee does: game g belongs to pair (g + 1) // 2, player 1 is black in the first game
    of each pair, and both games of a pair throw with the same execution errors (Game with
    that seed, noise and pair). A player is anything with choose(game) returning a Choice
    (Player, ProtocolPlayer, your own); it is asked for every stone of its colour, with no
    clock (a Player without nodes then thinks NO_CLOCK_BUDGET_MS a shot).

    record: a file name to write the match in the referee's record format (docs/record.md;
    one JSON object a line: match, then each game's shots, ends and game line, then
    totals). Fields the Python match does not measure (the players' commands and clocks,
    cpu_ms, exit, analysis) are null. Returns a MatchResult with the statistics of the
    pairs (pair_statistics).
    """
    if not isinstance(pairs, int) or isinstance(pairs, bool) or pairs < 1:
        raise ValueError("pairs must be a whole number, 1 or more")
    names = list(names) if names is not None else [getattr(p, "name", type(p).__name__) for p in (a, b)]
    if len(names) != 2:
        raise ValueError("names must name the two players")
    lines: List[Dict[str, Any]] = []
    lines.append({"type": "match", "referee": {"version": "pebbleton " + __version__ + " (Python)", "commit": None},
                  "players": [{"player": i + 1, "name": names[i], "command": None, "time_ms": None} for i in (0, 1)],
                  "games": 2 * pairs, "pairs": pairs, "ends": ends, "seed": seed, "noise": noise, "clock": None,
                  "wall_factor": None, "ready_ms": None, "jobs": 1, "book": None, "shard": None, "sprt": None})
    games = []
    for number in range(1, 2 * pairs + 1):
        games.append(_play_game((a, b), names, number, (number + 1) // 2, ends, seed, noise, lines.append))

    pentanomial = [0] * 5
    for first, second in zip(games[0::2], games[1::2]):
        points = sum(1.0 if g["winner"] == 1 else 0.5 if g["winner"] is None else 0.0 for g in (first, second))
        pentanomial[int(points * 2)] += 1
    players = []
    for who in (0, 1):
        mine = [g["players"][who] for g in games]
        players.append({"player": who + 1, "name": names[who],
                        "wins": sum(p["result"] == "win" for p in mine),
                        "losses": sum(p["result"] == "loss" for p in mine),
                        "draws": sum(p["result"] == "draw" for p in mine),
                        "points": sum(p["points"] for p in mine), "shots": sum(p["shots"] for p in mine),
                        "think_ms": sum(p["think_ms"] for p in mine), "cpu_ms": None, "cpu_ms_per_shot": None,
                        "cpu_per_wall": None, "forfeits": 0})
    totals = {"type": "totals", "games": len(games), "pairs": pairs, "uncounted": 0, "players": players,
              "pentanomial": pentanomial, **pair_statistics(pentanomial), "sprt": None}
    lines.append(totals)
    if record is not None:
        with open(record, "w", encoding="utf-8") as f:
            for line in lines:
                clean = {k: _json_number(v) for k, v in line.items()}
                f.write(json.dumps(clean, allow_nan=False) + "\n")
    return MatchResult(games, totals)
