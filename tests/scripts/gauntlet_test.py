#!/usr/bin/env python3
"""The rating list's fit against values worked out by hand for small round robins of
three players (one of them with a perfect or a blank record) and, with the pair as the
unit, for a pairing and a round robin; the round-robin schedule; the referee command line
under either clock, with the runner mocked; and the gauntlet's reading
of referee records (names, shards and their merge, double forfeits) into a list written
as markdown, JSON and a plot."""
import argparse
import io
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "gauntlet")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from pebbletools import gauntlet, rating, referee  # noqa: E402

E = 400 / math.log(10)  # Elo per natural unit
Z = 1.959963984540054


def tally(results):
    """results: (a, b, [a's score in each game])."""
    g = rating.Games()
    for a, b, scores in results:
        for x in scores:
            g.add(a, b, x)
    return g


def by_player(result):
    return {r["player"]: r for r in result["players"]}


def report_pebbleton_against_oneply(runs, out):
    """The list written afterwards for the one pairing pebbleton against oneply."""
    return subprocess.run([sys.executable, SCRIPT, "--report-only", "--runs", runs, "--out", out,
                           "--player", "/b/pebbleton", "--baselines", "", "--baseline", "/b/oneply"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class Fit(unittest.TestCase):
    def test_round_robin_that_fits_the_model_exactly(self):
        # Four games a pairing: A scores 3/4 against B and against C, B and C split (with
        # two draws). Scores of 3/4 mean 400 log10 3 Elo, 1/2 means 0: the data fit the
        # model exactly, so that is the maximum, with B at 0.
        result = rating.fit(tally([("A", "B", [1, 1, 1, 0]), ("B", "C", [1, 0, 0.5, 0.5]),
                                   ("A", "C", [1, 0, 1, 1])]), "B", by_pairs=False)
        r = by_player(result)
        self.assertEqual(result["anchor"], "B")
        self.assertEqual([p["player"] for p in result["players"]], ["A", "C", "B"])
        self.assertAlmostEqual(r["A"]["rating"], 400 * math.log10(3), places=6)
        self.assertAlmostEqual(r["C"]["rating"], 0.0, places=6)
        # Information n p (1 - p) a pairing: 3/4 for A-B and A-C, 1 for B-C; with B fixed,
        # the matrix over (A, C) is [[1.5, -0.75], [-0.75, 1.75]], determinant 2.0625.
        var_a, var_c = 1.75 / 2.0625, 1.5 / 2.0625
        for p, var in (("A", var_a), ("C", var_c)):
            half = Z * math.sqrt(var) * E
            self.assertAlmostEqual(r[p]["lo"], r[p]["rating"] - half, places=4)
            self.assertAlmostEqual(r[p]["hi"], r[p]["rating"] + half, places=4)
        self.assertEqual((r["B"]["lo"], r["B"]["hi"], r["B"]["how"]), (0.0, 0.0, "anchor"))
        # Games, score and draw rate: C 3 points of 8, two draws.
        self.assertEqual((r["C"]["games"], r["C"]["points"], r["C"]["draws"]), (8, 3, 2))
        self.assertAlmostEqual(r["C"]["score"], 0.375)
        self.assertAlmostEqual(r["C"]["draw_rate"], 0.25)
        self.assertEqual(r["A"]["draw_rate"], 0)

    def test_a_player_who_lost_every_game_is_finite_with_an_open_interval(self):
        # C lost both games to A and both to B. Without C, A scores 3/4 against B; C is
        # placed where his expected score against them is half a game: with
        # x = 10^(r/400), x/(x+3) + x/(x+1) = 1/4, so 7x^2 + 12x - 3 = 0. His upper bound
        # is where his log-likelihood 2 ln(3/(x+3)) + 2 ln(1/(x+1)) falls to -1.92:
        # x = sqrt(1 + 3 e^(Z^2/4)) - 2.
        result = rating.fit(tally([("A", "B", [1, 1, 1, 0]), ("A", "C", [1, 1]), ("B", "C", [1, 1])]), "B")
        r = by_player(result)
        self.assertAlmostEqual(r["A"]["rating"], 400 * math.log10(3), places=6)
        half = Z * math.sqrt(1 / 0.75) * E  # A-B information 4 * 3/16 alone
        self.assertAlmostEqual(r["A"]["hi"] - r["A"]["rating"], half, places=4)
        x = (-12 + math.sqrt(144 + 84)) / 14
        self.assertAlmostEqual(r["C"]["rating"], 400 * math.log10(x), places=4)
        self.assertAlmostEqual(r["C"]["hi"], 400 * math.log10(math.sqrt(1 + 3 * math.exp(Z * Z / 4)) - 2), places=4)
        self.assertIsNone(r["C"]["lo"])
        self.assertEqual(r["C"]["how"], "lost every game")
        self.assertEqual(result["players"][-1]["player"], "C")
        self.assertEqual(result["notes"], [])

    def test_records_without_a_maximum(self):
        cases = [
            # (name, games, anchor asked, anchor used, {player: (how, lo open, hi open)})
            ("one player won every game, the others split",
             [("A", "B", [1, 1]), ("A", "C", [1, 1]), ("B", "C", [1, 0])], "B", "B",
             {"A": ("won every game", False, True), "B": ("anchor", False, False), "C": ("fit", False, False)}),
            ("the anchor asked for lost every game: another is used, and the list says so",
             [("A", "B", [1, 0]), ("A", "C", [1, 1]), ("B", "C", [1, 1])], "C", "A",
             {"C": ("lost every game", True, False), "A": ("anchor", False, False)}),
            ("the anchor asked for played no game: another is used",
             [("A", "B", [1, 0])], "Z", "A", {"A": ("anchor", False, False), "B": ("fit", False, False)}),
            ("a strict order: each beat every player below him",
             [("A", "B", [1, 1]), ("B", "C", [1, 1]), ("A", "C", [1])], "B", "C",
             {"A": ("won every game", False, True), "B": ("won every game", False, True),
              "C": ("anchor", False, False)}),
            ("two groups that never met",
             [("A", "B", [1, 0]), ("C", "D", [1, 0, 1])], "A", "A",
             {"A": ("anchor", False, False), "B": ("fit", False, False), "C": ("not linked", True, True)}),
            ("a group that took no point from another, without a perfect record",
             [("A", "B", [1, 0]), ("C", "D", [1, 0]), ("A", "C", [1, 1]), ("B", "D", [1])], "A", "A",
             {"C": ("fit", False, False), "D": ("fit", False, False)}),
        ]
        for name, results, asked, used, want in cases:
            with self.subTest(name):
                result = rating.fit(tally(results), asked)
                self.assertEqual(result["anchor"], used)
                self.assertEqual(bool(result["notes"]), asked != used or "group" in name, result["notes"])
                r = by_player(result)
                for p, (how, lo_open, hi_open) in want.items():
                    self.assertEqual(r[p]["how"], how, p)
                    if how != "not linked":
                        self.assertTrue(math.isfinite(r[p]["rating"]), p)
                    self.assertEqual(r[p]["lo"] is None, lo_open, p)
                    self.assertEqual(r[p]["hi"] is None, hi_open, p)
                # Best first, and the JSON holds no infinities.
                rated = [x["rating"] for x in result["players"] if x["rating"] is not None]
                self.assertEqual(rated, sorted(rated, reverse=True))
                json.loads(rating.to_json(result))

    def test_order_of_strict_winners_and_a_single_game(self):
        # A beat B, who beat C: A above B above C, each a finite rating.
        r = by_player(rating.fit(tally([("A", "B", [1, 1]), ("B", "C", [1, 1]), ("A", "C", [1])]), "C"))
        self.assertGreater(r["A"]["rating"], r["B"]["rating"])
        self.assertGreater(r["B"]["rating"], 0)
        # One game won: given half a game back, an even score.
        r = by_player(rating.fit(tally([("A", "B", [1])]), "B"))
        self.assertAlmostEqual(r["A"]["rating"], 0.0, places=6)
        self.assertLess(r["A"]["lo"], 0)
        self.assertEqual(rating.fit(rating.Games(), "A")["players"], [])


def paired(results):
    """results: (a, b, [a's points in each pair, a pair's games as (x, y)]); pairs numbered
    through all pairings."""
    g, k = rating.Games(), 0
    for a, b, pairs in results:
        for games in pairs:
            k += 1
            for x in games:
                g.add(a, b, x, pair=k)
    return g


class PairIntervals(unittest.TestCase):
    def test_the_pair_is_the_unit(self):
        # (name, pairs, anchor, {player: (variance by pairs, by games) in natural units^2})
        cases = [
            # A takes 2, 1, 1, 1 points in four pairs against B: p = 5/8, information
            # 8 p (1 - p) = 15/8. The pairs' scores, points less 2p: 3/4 and three times
            # -1/4, squares summed 3/4; variance 3/4 / (15/8)^2 = 48/225, where the games
            # alone give 8/15. It is the pentanomial variance: pair scores x = 1, 1/2, 1/2,
            # 1/2, sigma^2 / N = 3/256, over (p (1 - p))^2 = (15/64)^2.
            ("two players, split pairs", [("A", "B", [(1, 1), (1, 0), (0, 1), (1, 0)])], "B",
             {"A": (48 / 225, 8 / 15)}),
            # The round robin that fits the model exactly (A 3/4 against B and C, B and C
            # even), its games paired: A-B (1, 1), (1, 0); B-C (1, 0), (1/2, 1/2); A-C (1, 0),
            # (1, 1). Free (A, C), H = [[1.5, -0.75], [-0.75, 1.75]], det 2.0625. Pair scores:
            # A-B (1/2, 0) and (-1/2, 0); B-C none; A-C (-1/2, 1/2) and (1/2, -1/2); their sum
            # of squares M = [[1, -1/2], [-1/2, 1/2]]; H^-1 M H^-1 = [[2.03125, 0.28125],
            # [0.28125, 0.5625]] / 2.0625^2.
            ("a round robin", [("A", "B", [(1, 1), (1, 0)]), ("B", "C", [(1, 0), (0.5, 0.5)]),
                               ("A", "C", [(1, 0), (1, 1)])], "B",
             {"A": (2.03125 / 2.0625 ** 2, 1.75 / 2.0625), "C": (0.5625 / 2.0625 ** 2, 1.5 / 2.0625)}),
        ]
        for name, results, anchor, want in cases:
            with self.subTest(name):
                for by_pairs in (True, False):
                    result = rating.fit(paired(results), anchor, by_pairs=by_pairs)
                    self.assertEqual(result["intervals"], "pairs" if by_pairs else "games")
                    r = by_player(result)
                    for p, variances in want.items():
                        half = Z * math.sqrt(variances[0 if by_pairs else 1]) * E
                        self.assertAlmostEqual(r[p]["hi"] - r[p]["rating"], half, places=4)
                        self.assertAlmostEqual(r[p]["rating"] - r[p]["lo"], half, places=4)

    def test_pairs_without_spread_fall_back_to_games_and_say_so(self):
        # Every pair split 1-1: an even score, and no spread among the pairs to measure.
        result = rating.fit(paired([("A", "B", [(1, 0), (0, 1), (1, 0)])]), "B")
        a = by_player(result)["A"]
        self.assertAlmostEqual(a["rating"], 0, places=6)
        self.assertAlmostEqual(a["hi"], Z * math.sqrt(1 / 1.5) * E, places=4)
        self.assertEqual(len(result["notes"]), 1)
        self.assertIn("no spread", result["notes"][0])


class Schedule(unittest.TestCase):
    def test_round_robin_and_gauntlet_pairings(self):
        cases = [
            ("gauntlet", ["P", "Q"], ["b", "c"], False, [("P", "b"), ("P", "c"), ("Q", "b"), ("Q", "c")]),
            ("round robin", ["P", "Q"], ["b", "c"], True,
             [("P", "Q"), ("P", "b"), ("P", "c"), ("Q", "b"), ("Q", "c"), ("b", "c")]),
            ("round robin of baselines alone, one listed twice", [], ["b", "c", "d", "b"], True,
             [("b", "c"), ("b", "d"), ("c", "d")]),
            ("a single player", ["P"], [], True, []),
        ]
        for name, players, baselines, rr, want in cases:
            with self.subTest(name):
                self.assertEqual(gauntlet.schedule(players, baselines, rr), want)

    def args(self, **kw):
        base = dict(build="/b", runs="/r", pairs=3, ends=2, time_ms=12000, cpu_ms=None, seed=7, shard=None,
                    smoke=False, round_robin=False, player=["/b/pebbleton"], baseline=["/b/oneply"])
        base.update(kw)
        return argparse.Namespace(**base)

    def test_the_referee_command_line_with_the_runner_mocked(self):
        cases = [
            ("wall clock", {}, ["--time-ms", "12000"], None),
            ("cpu clock", {"cpu_ms": 48000}, ["--clock", "cpu", "--time-ms", "48000"], "cpu"),
        ]
        for name, kw, clock, kind in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                args = self.args(runs=d, **kw)
                calls = []

                def run(cmd, stdout=None, stderr=None):
                    calls.append(cmd)
                    return subprocess.CompletedProcess(cmd, 0)

                (subject, baseline, key), = gauntlet.pairings(args)
                with mock.patch.object(referee.subprocess, "run", run), \
                        mock.patch("sys.stdout", new_callable=io.StringIO):
                    self.assertIsNone(gauntlet.play(args, subject, baseline, key))
                self.assertEqual(calls, [["/b/referee", "/b/pebbleton", "/b/oneply", "--games", "6", "--ends", "2"] +
                                         clock + ["--seed", "7", "--jobs", "1", "--quiet", "--force", "--out",
                                                  os.path.join(d, key)]])
                # A wall-clock pairing keeps the folder it always had; the CPU clock gets its own.
                wall = gauntlet.key_of("/b/pebbleton", "/b/oneply", 48000 if kind else 12000, 2)
                self.assertEqual(key == wall, kind is None)
        self.assertEqual(gauntlet.key_of("/tmp/gauntlet-bin/pebbleton", "/tmp/gauntlet-bin/oneply", 12000, 2),
                         "pebbleton-vs-oneply-76ac0cdd")

    def test_a_round_robin_on_the_cpu_clock_is_reported_as_such(self):
        with tempfile.TemporaryDirectory() as d:
            args = self.args(runs=os.path.join(d, "runs"), out=os.path.join(d, "out"), records=[],
                             report_only=False, round_robin=True, cpu_ms=48000,
                             player=["/b/pebbleton", "/b/pebbleton --profile strong"], baseline=["/b/oneply"])
            pair_list = gauntlet.pairings(args)
            self.assertEqual([(a, b) for a, b, _ in pair_list],
                             [("/b/pebbleton", "/b/pebbleton --profile strong"), ("/b/pebbleton", "/b/oneply"),
                              ("/b/pebbleton --profile strong", "/b/oneply")])
            for a, b, key in pair_list:
                record(os.path.join(args.runs, key), a, b, [(1, WIN), (2, LOSS)], time_ms=(48000, 48000),
                       clock="cpu")
            paths = gauntlet.records_under(args.runs)
            games, records, count = gauntlet.read_games(paths, 48000, clock="cpu")
            with mock.patch("sys.stdout", new_callable=io.StringIO):
                gauntlet.write_report(args, rating.fit(games, "oneply"), records, count, [], pair_list)
            with open(os.path.join(args.out, "rating.md")) as f:
                md = f.read()
            self.assertIn("Round robin: every two of the players once, 3 pairs of games each", md)
            self.assertIn("48 s of CPU time (the CPU clock) per side per game", md)
            self.assertIn("with the pair of games as the unit", md)
            self.assertEqual(md.count("--clock cpu --time-ms 48000"), 3)
            with open(os.path.join(args.out, "rating.json")) as f:
                doc = json.load(f)
            self.assertEqual(sorted(p["player"] for p in doc["players"]),
                             ["oneply", "pebbleton", "pebbleton --profile strong"])
            self.assertEqual((doc["settings"]["cpu_ms"], doc["settings"]["round_robin"]), (48000, True))


def record(path, p1, p2, results, time_ms=(12000, 12000), seed=1, shard=None, clock=None):
    """A record.jsonl in the referee's layout: the match line, then game lines with the
    results of players 1 and 2 (("win", "loss"), ...; a third item: player 1 forfeited)
    and, when a game's entry has a third item, the points of players 1 and 2."""
    os.makedirs(path, exist_ok=True)
    lines = [{"type": "match", "players": [{"player": 1, "command": p1, "time_ms": time_ms[0]},
                                           {"player": 2, "command": p2, "time_ms": time_ms[1]}],
              "games": 8, "ends": 2, "seed": seed, "noise": 1.0, "book": None, "shard": shard}]
    if clock:
        lines[0]["clock"] = clock
    for entry in results:
        game, result = entry[:2]
        points = entry[2] if len(entry) > 2 else (0, 0)
        r1, r2 = result[:2]
        lines.append({"type": "game", "game": game, "pair": (game + 1) // 2, "players": [
            {"player": 1, "result": r1, "points": points[0], "forfeit": result[2] if len(result) > 2 else None},
            {"player": 2, "result": r2, "points": points[1], "forfeit": None}]})
    with open(os.path.join(path, "record.jsonl"), "w") as f:
        f.write("\n".join(json.dumps(l) for l in lines) + "\n")


WIN, LOSS, DRAW, FORFEIT = ("win", "loss"), ("loss", "win"), ("draw", "draw"), ("loss", "win", "time")


class Records(unittest.TestCase):
    def test_games_are_read_once_and_named_by_program_and_options(self):
        with tempfile.TemporaryDirectory() as d:
            pb, strong = "/x/build/pebbleton", "/x/build/pebbleton --profile strong"
            # Two shards of one match and their merge: each game counts once.
            record(os.path.join(d, "runs", "a", "shard-1-of-2"), pb, "/x/build/oneply", [(1, WIN), (2, FORFEIT)])
            record(os.path.join(d, "runs", "a", "shard-2-of-2"), pb, "/x/build/oneply", [(3, WIN), (4, DRAW)])
            record(os.path.join(d, "runs", "a", "merged"), pb, "/x/build/oneply",
                   [(1, WIN), (2, FORFEIT), (3, WIN), (4, DRAW)])
            # The same players under other paths, and a record at another clock; a game both
            # sides forfeited tells nothing; a game against himself neither.
            record(os.path.join(d, "other"), "/tmp/bin/pebbleton --profile strong", "/tmp/bin/oneply",
                   [(1, WIN), (2, ("loss", "loss", "time"))])
            record(os.path.join(d, "clock"), strong, pb, [(1, WIN), (2, WIN)], time_ms=(5000, 5000))
            record(os.path.join(d, "self"), pb, pb, [(1, WIN)])
            paths = gauntlet.records_under(os.path.join(d, "runs")) + gauntlet.records_under(d + "/other") + \
                gauntlet.records_under(d + "/clock") + gauntlet.records_under(d + "/self/record.jsonl")
            games, records, count = gauntlet.read_games(paths, 12000)
            self.assertEqual(count, 4 + 1 + 2)
            self.assertEqual(len(records), 6)
            self.assertEqual(games.players(), ["oneply", "pebbleton", "pebbleton --profile strong",
                                               "pebbleton --profile strong @ 5 s", "pebbleton @ 5 s"])
            self.assertEqual(games.n["pebbleton"]["oneply"], 4)
            self.assertEqual(games.s["pebbleton"]["oneply"], 2.5)
            self.assertEqual(games.draws["oneply"], 1)
            self.assertEqual(games.forfeits["pebbleton"], 1)  # the loss of game 2 was a forfeit

    def test_cpu_clock_records_are_named_by_their_clock_and_games_by_their_pair(self):
        with tempfile.TemporaryDirectory() as d:
            record(os.path.join(d, "cpu"), "/b/pebbleton", "/b/oneply", [(1, WIN), (2, LOSS), (3, WIN), (4, WIN)],
                   clock="cpu")
            record(os.path.join(d, "wall"), "/b/pebbleton", "/b/oneply", [(1, WIN), (2, LOSS)])
            paths = gauntlet.records_under(d)
            for clock, ms, want in [("wall", 12000, ["oneply", "oneply @ 12 cpu-s", "pebbleton",
                                                     "pebbleton @ 12 cpu-s"]),
                                    ("cpu", 12000, ["oneply", "oneply @ 12 s", "pebbleton", "pebbleton @ 12 s"]),
                                    ("cpu", 6000, ["oneply @ 12 cpu-s", "oneply @ 12 s", "pebbleton @ 12 cpu-s",
                                                   "pebbleton @ 12 s"])]:
                with self.subTest(clock=clock, ms=ms):
                    games, _, count = gauntlet.read_games(paths, ms, clock=clock)
                    self.assertEqual(count, 6)
                    self.assertEqual(games.players(), want)
                    # Three pairs: two of the CPU-clock match, one of the other.
                    self.assertEqual(sorted(sum(c[0] for c in cells.values()) for cells in games.pairs.values()),
                                     [2, 2, 2])

    def test_report_only_writes_the_list(self):
        with tempfile.TemporaryDirectory() as d:
            record(os.path.join(d, "runs", "x"), "/b/pebbleton", "/b/oneply", [(1, WIN), (2, WIN), (3, LOSS), (4, WIN)])
            record(os.path.join(d, "runs", "y"), "/b/pebbleton", "/b/drawbot", [(1, WIN), (2, WIN)])
            record(os.path.join(d, "more"), "/b/oneply", "/b/drawbot", [(1, WIN), (2, DRAW)])
            out = os.path.join(d, "out")
            r = subprocess.run([sys.executable, SCRIPT, "--report-only", "--runs", os.path.join(d, "runs"),
                                "--records", os.path.join(d, "more"), "--out", out, "--player", "/b/pebbleton",
                                "--baselines", "oneply,drawbot"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(r.returncode, 0, r.stdout)
            with open(os.path.join(out, "rating.json")) as f:
                doc = json.load(f)
            self.assertEqual(doc["games"], 8)
            self.assertEqual(doc["anchor"], "oneply")
            players = {p["player"]: p for p in doc["players"]}
            self.assertLess(players["drawbot"]["rating"], 0)
            self.assertAlmostEqual(players["drawbot"]["draw_rate"], 0.25)
            self.assertEqual(players["oneply"]["rating"], 0)
            self.assertGreater(players["pebbleton"]["rating"], 0)
            with open(os.path.join(out, "rating.md")) as f:
                md = f.read()
            self.assertIn("| 1 | pebbleton |", md)
            self.assertIn("0 (fixed)", md)
            try:
                import matplotlib  # noqa: F401
            except ImportError:
                self.assertIsNone(doc["plot"])
                return
            self.assertEqual(doc["plot"], "rating.png")
            with open(os.path.join(out, "rating.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_a_quiet_machine_is_judged_by_the_other_processes_cores(self):
        # The players' own search threads lift the load averages of every run (6 here), so
        # the report judges by the cores other processes kept busy; a folder from before
        # those were logged is judged by its load averages.
        loads = "start 2026-01-01T00:00:00Z 0.50 0.4 0.3\nfinish 2026-01-01T00:10:00Z 6.00 5.0 3.0\n"
        cases = [("0.120 600.0", "0.12 cores busy on average (1 run; ", "a quiet machine."),
                 ("1.700 600.0", "1.70 cores busy on average (1 run; ", "**not a quiet machine**"),
                 (None, "**Not a quiet machine**: 1-minute loads of 3 or more", "(highest 6.00)")]
        for others, said, verdict in cases:
            with self.subTest(others=others), tempfile.TemporaryDirectory() as d:
                runs = os.path.join(d, "runs")
                folder = os.path.join(runs, gauntlet.key_of("/b/pebbleton", "/b/oneply", 12000, 2))
                record(folder, "/b/pebbleton", "/b/oneply", [(1, WIN), (2, LOSS)])
                with open(os.path.join(folder, "load.txt"), "w") as f:
                    f.write(loads + ("others 2026-01-01T00:10:00Z %s\n" % others if others else ""))
                out = os.path.join(d, "out")
                r = report_pebbleton_against_oneply(runs, out)
                self.assertEqual(r.returncode, 0, r.stdout)
                with open(os.path.join(out, "rating.md")) as f:
                    md = f.read()
                self.assertIn(said, md)
                self.assertIn(verdict, md)
                with open(os.path.join(out, "rating.json")) as f:
                    doc = json.load(f)
                self.assertEqual(doc["peak_other_cores"], float(others.split()[0]) if others else None)
                self.assertEqual(doc["peak_load_1min"], 6.0)

    def test_every_run_folder_is_judged_not_only_the_named_pairings(self):
        # A list written later for other players still fits every record under the runs,
        # so it must judge the machine of every run too.
        with tempfile.TemporaryDirectory() as d:
            runs = os.path.join(d, "runs")
            named = gauntlet.key_of("/b/pebbleton", "/b/oneply", 12000, 2)
            for name, base, others in [(named, "/b/oneply", "0.010"), ("earlier", "/b/twoply", "1.700")]:
                folder = os.path.join(runs, name)
                record(folder, "/b/pebbleton", base, [(1, WIN), (2, LOSS)])
                with open(os.path.join(folder, "load.txt"), "w") as f:
                    f.write("others 2026-01-01T00:10:00Z %s 600.0\n" % others)
            out = os.path.join(d, "out")
            r = report_pebbleton_against_oneply(runs, out)
            self.assertEqual(r.returncode, 0, r.stdout)
            with open(os.path.join(out, "rating.json")) as f:
                doc = json.load(f)
            self.assertEqual(doc["games"], 4)
            self.assertEqual(sorted(o["folder"] for o in doc["other_cores"]), sorted(["earlier", named]))
            self.assertEqual(doc["peak_other_cores"], 1.7)


class DegenerateFamily(unittest.TestCase):
    def test_names_and_the_family_give_the_build_programs(self):
        family = ["/b/degenerate --policy " + n for n in gauntlet.DEGENERATE]
        cases = [
            (None, [], ["/b/drawbot", "/b/rulebot", "/b/oneply", "/b/twoply"]),
            (None, ["degenerate"], family),
            ("", ["degenerate"], family),
            ("oneply,parker", [], ["/b/oneply", "/b/degenerate --policy parker"]),
            ("oneply,mirror", ["degenerate"], ["/b/oneply", "/b/degenerate --policy mirror"] +
             [c for c in family if not c.endswith("mirror")]),
        ]
        for baselines, families, want in cases:
            with self.subTest(baselines=baselines, families=families):
                self.assertEqual(gauntlet.baseline_commands("/b", baselines, families), want)
        with self.assertRaises(ValueError):
            gauntlet.baseline_commands("/b", "oneply,sleeper", [])

    def test_their_games_get_a_table_of_their_own_outside_the_fit(self):
        with tempfile.TemporaryDirectory() as d:
            runs = os.path.join(d, "runs")
            pb, strong = "/b/pebbleton", "/b/pebbleton --profile strong"
            record(os.path.join(runs, "a"), pb, "/b/oneply", [(1, WIN), (2, LOSS)])
            record(os.path.join(runs, "b"), pb, "/b/degenerate --policy parker",
                   [(1, LOSS, (0, 3)), (2, WIN, (2, 0)), (3, FORFEIT, (0, 0)), (4, DRAW, (0, 0))])
            # The degenerate player first: the other side is the player under test, and
            # its opponent's forfeit is not its own.
            record(os.path.join(runs, "c"), "/b/degenerate --policy mirror", strong,
                   [(1, LOSS, (0, 4)), (2, FORFEIT, (0, 0))])
            record(os.path.join(runs, "d"), strong, "/b/oneply", [(1, WIN)])
            out = os.path.join(d, "out")
            r = subprocess.run([sys.executable, SCRIPT, "--report-only", "--runs", runs, "--out", out],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(r.returncode, 0, r.stdout)
            with open(os.path.join(out, "rating.json")) as f:
                doc = json.load(f)
            self.assertEqual(doc["games"], 3)
            self.assertEqual(sorted(p["player"] for p in doc["players"]),
                             ["oneply", "pebbleton", "pebbleton --profile strong"])
            rows = [(r["player"], r["against"], r["games"], r["won"], r["lost"], r["drawn"], r["win_rate"],
                     r["points"], r["conceded"], r["forfeits"]) for r in doc["degenerate"]]
            self.assertEqual(rows, [("pebbleton", "parker", 4, 1, 2, 1, 0.25, 2, 3, 1),
                                    ("pebbleton --profile strong", "mirror", 2, 2, 0, 0, 1.0, 4, 0, 0)])
            with open(os.path.join(out, "rating.md")) as f:
                md = f.read()
            self.assertIn("## Against the degenerate players\n\n6 games against the degenerate players", md)
            self.assertIn("| pebbleton | parker | 4 | 1 | 2 | 1 | 25.0% | 2 : 3 | 1 |", md)
            self.assertIn("| pebbleton --profile strong | mirror | 2 | 2 | 0 | 0 | 100.0% | 4 : 0 | 0 |", md)
            # Only games against them: no fit, and the list says so instead of an empty table.
            for folder in ("a", "d"):
                os.remove(os.path.join(runs, folder, "record.jsonl"))
            r = subprocess.run([sys.executable, SCRIPT, "--report-only", "--runs", runs, "--out", out],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(r.returncode, 0, r.stdout)
            with open(os.path.join(out, "rating.md")) as f:
                md = f.read()
            self.assertIn("No game for the fit: the records hold none, or only games against the degenerate", md)
            self.assertNotIn("| # | player | Elo |", md)
            self.assertIn("| pebbleton | parker | 4 | 1 | 2 | 1 | 25.0% | 2 : 3 | 1 |", md)


if __name__ == "__main__":
    unittest.main()
