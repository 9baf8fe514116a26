#!/usr/bin/env python3
"""Gauntlet and rating list.

Plays each player under test against every baseline on the local referee, then fits all
games of the gauntlet (and of any other records given) together into one rating list.

  players    --player "CMD" (repeatable): the players under test (default: the build's
             pebbleton, and pebbleton --profile strong)
  baselines  --baselines NAMES (default drawbot,rulebot,oneply,twoply, the build's
             programs) and --baseline "CMD" (repeatable): any other player command line
  family     --family degenerate: the degenerate players parker, parker-side,
             centre-guard, thrower-away, random and mirror (BUILD/degenerate --policy
             NAME), alone or beside the --baselines given; the names also go in
             --baselines one by one

Every pairing is one referee match, player under test first: --pairs P colour-swapped
pairs of games with shared execution errors (default 50, --seed S default 1), --ends E
ends per game (default 2), --time-ms T per side per game (default 12000), one game at a
time. --cpu-ms T gives each side instead T ms of CPU time a game (referee --clock cpu
--time-ms T: the CPU its process group used while thinking, all threads), so that players
with different thread counts get the same compute. --round-robin plays every pairing of
the players under test and the baselines together, once each, in the order listed (the
first named of the two is player 1), instead of each player under test against every
baseline. Pairing KEY plays into RUNS/KEY (--runs, default BUILD/gauntlet-runs); a folder
that already holds a record is resumed, so a stopped gauntlet goes on where it stopped
and more pairs extend it. --shard I/N plays only the pairs k with (k - 1) mod N = I - 1
of every pairing, into RUNS/KEY/shard-I-of-N (the shards of one gauntlet may run on
different machines; the rating reads every record under RUNS). Before and after each
referee run the load is appended to the folder's load.txt, and after it how many cores
other processes kept busy on average meanwhile (the machine's CPU time less that of the
referee and its players): the load averages count the players' own search threads, so
the report calls the machine quiet by the other processes' cores (below 0.5).

The rating list (pebbletools/rating.py) fits every game of every record.jsonl under RUNS
and under each --records DIR (a game met twice, same match settings and number, counts
once): maximum likelihood of a Bradley-Terry model over all games, draws as half points,
--anchor NAME at 0 (default oneply), 95% intervals with the pair of games as the unit
(--intervals games: every game independent, as lists before did). Games against a
degenerate player (any command of the degenerate program) stay out of the fit: they
measure a blind spot, not strength, and near-certain results would distort it; the list
gives them a table of their own, each player's wins, losses and points against each
degenerate policy. It goes to --out (default docs/): rating.md, rating.json and rating.png.

  scripts/gauntlet [--player CMD ...] [--baselines LIST] [--baseline CMD ...] [--family degenerate]
                   [--round-robin] [--pairs P] [--time-ms T | --cpu-ms T] [--ends E] [--seed S]
                   [--shard I/N] [--intervals pairs|games]
                   [--records DIR ...] [--anchor NAME] [--report-only]
                   [--build DIR] [--runs DIR] [--out DIR] [--smoke]

A player is named by its program's file name and its options (the path dropped), with
"@ T s" added when its clock differs from the gauntlet's --time-ms ("@ T cpu-s" when its
match ran on the CPU clock and that differs from --cpu-ms). --report-only plays
nothing. --smoke checks the machinery in about a minute: rulebot under test against
drawbot, a small oneply and a small twoply, one pair of one end each, played afresh into
BUILD/gauntlet-smoke, then the files written.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import shutil
import sys

from pebbletools import ROOT, rating
from pebbletools.records import has_record, lines as record_lines, records_under
from pebbletools.referee import read_loads, read_others, run_logged, shell_quote

BASELINES = ("drawbot", "rulebot", "oneply", "twoply")
# The degenerate players: one program, a policy each; kept out of the Elo fit.
DEGENERATE = ("parker", "parker-side", "centre-guard", "thrower-away", "random", "mirror")
FAMILIES = {"degenerate": DEGENERATE}
DEGENERATE_PROGRAM = "degenerate"
QUIET_LOAD = 3.0  # for run folders that recorded only the load averages
# A referee run counts as played on a quiet machine while the processes other than the
# gauntlet's own (its referee and players) kept fewer cores than this busy on average.
QUIET_OTHER_CORES = 0.5
INTERVALS = {
    "pairs": "with the pair of games as the unit: the sandwich H^-1 (sum over pairs of g g^T) H^-1 of the "
             "observed information H and each pair's score g (points won less points expected), the spread "
             "the pairs show rather than the one independent games would",
    "games": "every game taken as independent: the inverse of the likelihood's curvature",
}


def label(cmd):
    """A player's name: the program's file name and its options, without the path."""
    parts = cmd.split()
    return " ".join([os.path.basename(parts[0])] + parts[1:]) if parts else "?"


def is_degenerate(cmd):
    parts = (cmd or "").split()
    return bool(parts) and os.path.basename(parts[0]) == DEGENERATE_PROGRAM


def degenerate_name(name):
    """A degenerate player's name in its table: the policy and its arguments."""
    return re.sub(r"^%s( --policy)? ?" % DEGENERATE_PROGRAM, "", name) or name


def baseline_command(build, name):
    if name in DEGENERATE:
        return "%s --policy %s" % (os.path.join(build, DEGENERATE_PROGRAM), name)
    return os.path.join(build, name)


def baseline_commands(build, baselines, families):
    """The command lines of the build's baselines named in --baselines (None: the
    default list, or none when a family is given) and of the families' players."""
    if baselines is None:
        baselines = "" if families else ",".join(BASELINES)
    names = [n for n in baselines.split(",") if n]
    for family in families:
        names += [n for n in FAMILIES[family] if n not in names]
    if any(n not in BASELINES + DEGENERATE for n in names):
        raise ValueError("--baselines takes names among " + ",".join(BASELINES + DEGENERATE))
    return [baseline_command(build, n) for n in names]


def key_of(subject, baseline, time_ms, ends, clock="wall"):
    """A stable folder for a pairing: readable words and a hash of the full command lines
    and the clock, so that two pairings never share a folder (a wall clock's as before the
    CPU clock, so that older run folders are resumed)."""
    text = re.sub(r"[^A-Za-z0-9]+", "-", "%s-vs-%s" % (label(subject), label(baseline))).strip("-")[:60]
    ident = "%s\0%s\0%d\0%d" % (subject, baseline, time_ms, ends) + ("" if clock == "wall" else "\0" + clock)
    digest = hashlib.sha1(ident.encode()).hexdigest()[:8]
    return "%s-%s" % (text, digest)


def clock_of(args):
    """The gauntlet's clock: ("cpu", --cpu-ms) or ("wall", --time-ms)."""
    return ("cpu", args.cpu_ms) if getattr(args, "cpu_ms", None) else ("wall", args.time_ms)


def schedule(players, baselines, round_robin):
    """The pairings to play, (player 1, player 2): each player under test against every
    baseline, or with round_robin every two of all of them once (a command listed twice
    plays once), in the order listed."""
    if not round_robin:
        return [(p, b) for p in players for b in baselines]
    everyone = []
    for c in players + baselines:
        if c not in everyone:
            everyone.append(c)
    return [(a, b) for i, a in enumerate(everyone) for b in everyone[i + 1:]]


def pairings(args):
    clock, ms = clock_of(args)
    return [(a, b, key_of(a, b, ms, args.ends, clock))
            for a, b in schedule(args.player, args.baseline, getattr(args, "round_robin", False))]


def folder_of(args, key):
    folder = os.path.join(args.runs, key)
    if args.shard:
        folder = os.path.join(folder, "shard-%d-of-%d" % args.shard)
    return folder


def referee_command(args, subject, baseline, folder, resume):
    clock, ms = clock_of(args)
    cmd = [os.path.join(args.build, "referee"), subject, baseline, "--games", str(2 * args.pairs),
           "--ends", str(args.ends)] + (["--clock", "cpu"] if clock == "cpu" else []) + \
        ["--time-ms", str(ms), "--seed", str(args.seed), "--jobs", "1", "--quiet"]
    if args.shard:
        cmd += ["--shard", "%d/%d" % args.shard]
    # The folder holds this script's load.txt and referee.txt before the first run.
    cmd.append("--resume" if resume else "--force")
    return cmd + ["--out", folder]


def play(args, subject, baseline, key):
    folder = folder_of(args, key)
    if args.smoke:
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder, exist_ok=True)
    cmd = referee_command(args, subject, baseline, folder, has_record(folder))
    rc = run_logged(cmd, folder, key, others=True)
    return None if rc == 0 else "%s: referee exited with status %d (see %s/referee.txt)" % (key, rc, folder)


# ---------------------------------------------------------------- reading the records

def read_games(paths, time_ms, apart=None, clock="wall"):
    """The games of every record: a rating.Games tally, the player names by command, and
    how many records and games were read. A game counts once however many records hold it
    (a shard and the merge of the shards): the match's settings and its number name it.
    A game against a degenerate player stays out of the tally: it goes to the list apart
    (when given) as a dict of the player under test, the degenerate player, the result,
    points and forfeit of the player under test. A player whose match ran on another clock
    than (clock, time_ms) is named with it. Each game knows its pair (the match's settings
    and the pair's number): the fit takes the pair as its unit."""
    games = rating.Games()
    seen = set()
    records, count = [], 0
    for path in paths:
        header = None
        for j in record_lines(path):
            kind = j.get("type")
            if kind == "match" and header is None:
                header = j
                players = header.get("players") or [{}, {}]
                names, degenerate = [], [is_degenerate(pl.get("command")) for pl in players]
                theirs = header.get("clock") or "wall"
                for pl in players:
                    name = label(pl.get("command") or pl.get("name") or "?")
                    ms = pl.get("time_ms")
                    if ms is not None and (theirs != clock or ms != time_ms):
                        name += " @ %g %s" % (ms / 1000, "cpu-s" if theirs == "cpu" else "s")
                    names.append(name)
                settings = json.dumps([[pl.get("command"), pl.get("time_ms")] for pl in players] +
                                      [header.get(k) for k in ("seed", "noise", "ends", "book")] +
                                      ([theirs] if theirs != "wall" else []))
                records.append({"record": path, "players": names, "games": 0})
            elif kind == "game" and header is not None:
                ident = (settings, j.get("game"))
                if ident in seen:
                    continue
                seen.add(ident)
                by = {q.get("player"): q for q in j.get("players", [])}
                r1, r2 = (by.get(k, {}).get("result") for k in (1, 2))
                if r1 is None or r2 is None or (r1 == "loss" and r2 == "loss"):
                    continue  # both forfeited: nobody won anything
                score = {"win": 1.0, "draw": 0.5, "loss": 0.0}[r1]
                if names[0] == names[1]:
                    continue  # a player against himself tells nothing of his rating
                if any(degenerate):
                    # The player under test is the side that is not degenerate (player 1
                    # when both are).
                    me = 1 if degenerate[0] and not degenerate[1] else 0
                    mine, theirs = by[me + 1], by[2 - me]
                    if apart is not None:
                        apart.append({"player": names[me], "against": degenerate_name(names[1 - me]),
                                      "result": mine.get("result"), "points": mine.get("points", 0),
                                      "conceded": theirs.get("points", 0),
                                      "forfeit": mine.get("forfeit") is not None})
                    records[-1]["games"] += 1
                    continue
                games.add(names[0], names[1], score, draw=(r1 == "draw"),
                          forfeit=tuple(by[k].get("forfeit") is not None for k in (1, 2)),
                          pair=(settings, j["pair"]) if j.get("pair") is not None else None)
                records[-1]["games"] += 1
                count += 1
    return games, records, count


# ---------------------------------------------------------------- the report

def degenerate_rows(apart):
    """The games against the degenerate players, one row per player under test and
    degenerate player: games, won, lost, drawn, win rate, points for and against, forfeits."""
    order = {name: k for k, name in enumerate(DEGENERATE)}
    rows = {}
    for g in apart:
        r = rows.setdefault((g["player"], g["against"]), {"player": g["player"], "against": g["against"], "games": 0,
                                                          "won": 0, "lost": 0, "drawn": 0, "points": 0,
                                                          "conceded": 0, "forfeits": 0})
        r["games"] += 1
        r[{"win": "won", "loss": "lost", "draw": "drawn"}[g["result"]]] += 1
        r["points"] += g["points"]
        r["conceded"] += g["conceded"]
        r["forfeits"] += 1 if g["forfeit"] else 0
    out = sorted(rows.values(), key=lambda r: (r["player"], order.get(r["against"], len(order)), r["against"]))
    for r in out:
        r["win_rate"] = r["won"] / r["games"]
    return out


def degenerate_table(rows):
    lines = ["| player | against | games | won | lost | drawn | win rate | points | forfeits |",
             "|---|---|---|---|---|---|---|---|---|"]
    lines += ["| %s | %s | %d | %d | %d | %d | %.1f%% | %d : %d | %d |"
              % (r["player"], r["against"], r["games"], r["won"], r["lost"], r["drawn"], 100 * r["win_rate"],
                 r["points"], r["conceded"], r["forfeits"]) for r in rows]
    return lines


def write_report(args, result, records, count, failures, pair_list, apart=()):
    now = datetime.datetime.now(datetime.timezone.utc)
    command = "scripts/gauntlet " + " ".join('"%s"' % a if " " in a else a for a in sys.argv[1:])
    # The loads of every run folder whose games the list fits, not only of this call's
    # pairings: a list written later (--report-only, or another --player) still judges them all.
    loads, others = [], []
    for base in [args.runs] + args.records:
        for top, dirs, files in os.walk(base):
            dirs.sort()
            loads += [(os.path.relpath(top, args.runs), l["event"], l["time"], l["load"][0]) for l in read_loads(top)]
            others += [(os.path.relpath(top, args.runs),) + o for o in read_others(top)]
    peak = max((l[3] for l in loads), default=None)
    peak_others = max((o[2] for o in others), default=None)
    md = ["# Rating list", "",
          "Written by `%s` on %s UTC from %d games in %d records (under `%s`%s)."
          % (command.strip(), now.strftime("%Y-%m-%d %H:%M"), count, len(records), args.runs,
             "".join(" and `%s`" % r for r in args.records)), "",
          "One fit over all games: maximum likelihood of a Bradley-Terry (logistic Elo) model, draws as "
          "half points, %s fixed at 0. The 95%% interval is that of the difference to %s, %s. A player who won (lost) every game is placed where "
          "his expected score against the opponents he met equals his score with half a game given back; "
          "his interval is open on that side and bounded on the other where his log-likelihood lies 1.92 "
          "below its supremum (the opponents' ratings held fixed). Score: points per game; draws: share "
          "of games drawn." % (result["anchor"], result["anchor"], INTERVALS[result.get("intervals", "pairs")])
          if result["players"] else
          "No game for the fit: the records hold none, or only games against the degenerate players.", ""]
    if not args.report_only:
        clock, ms = clock_of(args)
        md += ["%s, %d pair%s of games each (colours swapped, shared execution errors, seed %d), %d end%s, "
               "%g s %sper side per game, one game at a time."
               % ("Round robin: every two of the players once" if args.round_robin else
                  "Gauntlet: every player under test against every baseline",
                  args.pairs, "" if args.pairs == 1 else "s", args.seed, args.ends,
                  "" if args.ends == 1 else "s", ms / 1000, "of CPU time (the CPU clock) " if clock == "cpu" else ""),
               ""]
    for note in result["notes"]:
        md += ["**Note:** " + note, ""]
    if peak_others is not None:
        verdict = ("a quiet machine" if peak_others < QUIET_OTHER_CORES else
                   "**not a quiet machine**: games on the clock measure the other work along with the players")
        md += ["During each referee run, processes other than the gauntlet's referee and players kept at most "
               "%.2f cores busy on average (%d run%s; the machine's CPU time less the gauntlet's own, over the "
               "wall time): %s. The 1-minute loads below count the players' own search threads as well."
               % (peak_others, len(others), "" if len(others) == 1 else "s", verdict), ""]
    elif peak is None:
        md += ["No load was recorded.", ""]
    elif peak < QUIET_LOAD:
        md += ["Every recorded 1-minute load was below %g (highest %.2f): a quiet machine." % (QUIET_LOAD, peak), ""]
    else:
        md += ["**Not a quiet machine**: 1-minute loads of %g or more were recorded (highest %.2f); games on the "
               "clock measure the load along with the players." % (QUIET_LOAD, peak), ""]
    os.makedirs(args.out, exist_ok=True)
    plotted = rating.plot(result, os.path.join(args.out, "rating.png"),
                          "Rating list: %d games, %s at 0" % (count, result["anchor"]))
    if result["players"]:
        md += rating.markdown_table(result) + [""]
    if not plotted and os.path.exists(os.path.join(args.out, "rating.png")):
        os.remove(os.path.join(args.out, "rating.png"))  # an older list's plot
    md += (["![ratings with 95% intervals](rating.png)", ""] if plotted else
           ["No plot: no rated player, or matplotlib is not installed for this Python "
            "(Debian: python3-matplotlib, with /usr/bin/python3).", ""])
    rows = degenerate_rows(apart)
    if rows:
        md += ["## Against the degenerate players", "",
               "%d games against the degenerate players (`degenerate --policy NAME`: a stone parked at the throw "
               "point, a long guard, every stone thrown away, random throws, the opponent's last shot), kept out "
               "of the fit above: they measure a blind spot, not strength. Win rate: games won of games played; "
               "points: the player's for : against." % len(apart), ""] + degenerate_table(rows) + [""]
    if loads:
        md += ["## Loads", "", "| pairing | event | UTC | 1-minute load |", "|---|---|---|---|"]
        md += ["| `%s` | %s | %s | %.2f |" % l for l in loads] + [""]
    if others:
        md += ["| pairing | run finished, UTC | other processes' cores | wall s |", "|---|---|---|---|"]
        md += ["| `%s` | %s | %.2f | %.0f |" % o for o in others] + [""]
    md += ["## Records", "", "Games counted from each (a game already counted from another record is not).", "",
           "| record | player 1 | player 2 | games |", "|---|---|---|---|"]
    md += ["| `%s` | %s | %s | %d |" % (r["record"], r["players"][0], r["players"][1], r["games"])
           for r in records] + [""]
    if pair_list and not args.report_only:
        md += ["## Referee command lines", "", "A folder that holds a record is resumed with `--resume`.", "",
               "```"]
        md += [shell_quote(referee_command(args, s, b, folder_of(args, k), False)) for s, b, k in pair_list]
        md += ["```", ""]
    if failures:
        md += ["## Failures", ""] + ["- " + f for f in failures] + [""]
    with open(os.path.join(args.out, "rating.md"), "w") as f:
        f.write("\n".join(md))
    doc = {"generated": now.strftime("%Y-%m-%dT%H:%M:%SZ"), "command": command.strip(), "games": count,
           "records": records, "anchor": result["anchor"], "notes": result["notes"],
           "method": "Bradley-Terry maximum likelihood over all games, draws as half points; 95% intervals "
                     + INTERVALS[result.get("intervals", "pairs")] + "; players who won or lost every game placed at (n - 1/2)/n "
                     "with a one-sided profile-likelihood bound (null: open)",
           "settings": {"pairs": args.pairs, "ends": args.ends, "time_ms": args.time_ms, "cpu_ms": args.cpu_ms,
                        "seed": args.seed, "round_robin": args.round_robin},
           "peak_other_cores": peak_others,
           "other_cores": [{"folder": o[0], "time": o[1], "cores": o[2], "wall_s": o[3]} for o in others],
           "peak_load_1min": peak, "loads": [{"folder": l[0], "event": l[1], "time": l[2], "load_1min": l[3]}
                                             for l in loads],
           "plot": "rating.png" if plotted else None, "failures": failures, "players": result["players"],
           "degenerate": rows}
    with open(os.path.join(args.out, "rating.json"), "w") as f:
        json.dump(doc, f, indent=1, allow_nan=False)
        f.write("\n")
    if result["players"]:
        print("\n".join(rating.markdown_table(result)))
    if rows:
        print("\n".join(degenerate_table(rows)))
    print("rating list in %s/rating.md" % args.out)


def main():
    ap = argparse.ArgumentParser(description="Gauntlet of players under test against the baselines, and the "
                                             "rating list of all games (see the script's docstring).")
    ap.add_argument("--player", action="append", help="a player under test (repeatable; default the build's "
                                                      "pebbleton and pebbleton --profile strong)")
    ap.add_argument("--baselines", default=None, help="the build's baselines to play (default %s; empty: none; "
                                                      "also %s)" % (",".join(BASELINES), ",".join(DEGENERATE)))
    ap.add_argument("--family", action="append", default=[], choices=sorted(FAMILIES),
                    help="a family of baselines: degenerate (%s)" % ",".join(DEGENERATE))
    ap.add_argument("--baseline", action="append", default=[], help="another baseline command line (repeatable)")
    ap.add_argument("--pairs", type=int, default=50, help="pairs per pairing (default 50)")
    ap.add_argument("--time-ms", type=int, default=12000, help="thinking time per side per game (default 12000)")
    ap.add_argument("--cpu-ms", type=int, default=None, help="CPU time per side per game instead, on the "
                                                             "referee's CPU clock (referee --clock cpu)")
    ap.add_argument("--round-robin", action="store_true", help="every two of the players and baselines once")
    ap.add_argument("--intervals", choices=("pairs", "games"), default="pairs",
                    help="the fit's unit for the intervals: pairs of games (default) or single games")
    ap.add_argument("--ends", type=int, default=2, help="ends per game (default 2)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the execution errors (default 1)")
    ap.add_argument("--shard", default=None, help="I/N: play only every N-th pair from the I-th")
    ap.add_argument("--records", action="append", default=[], help="more records for the rating list: a "
                                                                   "record.jsonl or a folder searched through")
    ap.add_argument("--anchor", default="oneply", help="the player fixed at 0 (default oneply)")
    ap.add_argument("--report-only", action="store_true", help="play nothing; fit what the records hold")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="folder of the programs (default build/)")
    ap.add_argument("--runs", default=None, help="run folders (default BUILD/gauntlet-runs)")
    ap.add_argument("--out", default=os.path.join(ROOT, "docs"), help="folder of the rating list (default docs/)")
    ap.add_argument("--smoke", action="store_true", help="a one-minute check of the machinery")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    if args.smoke:
        b = args.build
        args.player = [os.path.join(b, "rulebot")]
        args.baselines, args.family = "", []
        args.baseline = [os.path.join(b, "drawbot"), os.path.join(b, "oneply") + " --grid 64 --keep 4 --rerate 2",
                         os.path.join(b, "twoply") + " --grid 64 --keep 3 --rerate 2 --reply-grid 32"]
        args.pairs, args.ends, args.time_ms = 1, 1, 4000
        args.runs = args.runs or os.path.join(b, "gauntlet-smoke", "runs")
        args.out = os.path.join(b, "gauntlet-smoke") if args.out == os.path.join(ROOT, "docs") else args.out
        args.anchor = "drawbot"
    if args.player is None:
        args.player = [os.path.join(args.build, "pebbleton"), os.path.join(args.build, "pebbleton") +
                       " --profile strong"]
    try:
        args.baseline = baseline_commands(args.build, args.baselines, args.family) + args.baseline
    except ValueError as e:
        ap.error(str(e))
    if args.shard:
        m = re.fullmatch(r"(\d+)/(\d+)", args.shard)
        if not m or not 1 <= int(m.group(1)) <= int(m.group(2)):
            ap.error("--shard takes I/N with 1 <= I <= N")
        args.shard = (int(m.group(1)), int(m.group(2)))
    if args.pairs < 1 or args.time_ms < 1 or (args.cpu_ms is not None and args.cpu_ms < 1) or \
            not 1 <= args.ends <= 10:
        ap.error("--pairs, --time-ms and --cpu-ms take at least 1, --ends 1 to 10")
    args.runs = os.path.abspath(args.runs or os.path.join(args.build, "gauntlet-runs"))
    args.out = os.path.abspath(args.out)

    failures = []
    pair_list = pairings(args)
    if not args.report_only:
        if not os.path.exists(os.path.join(args.build, "referee")):
            sys.exit("gauntlet: %s/referee is not built" % args.build)
        # A player's program: a path (from here), or a name on the PATH, as the referee starts it.
        for exe in [c.split()[0] for c in args.player + args.baseline]:
            if not (os.path.exists(exe) if os.sep in exe else shutil.which(exe)):
                sys.exit("gauntlet: no program %s" % exe)
        for subject, baseline, key in pair_list:
            err = play(args, subject, baseline, key)
            if err:
                failures.append(err)
    paths = []
    for p in [args.runs] + args.records:
        paths += records_under(p) if os.path.exists(p) else []
    apart = []
    clock, ms = clock_of(args)
    games, records, count = read_games(paths, ms, apart, clock)
    result = rating.fit(games, args.anchor, by_pairs=args.intervals == "pairs")
    write_report(args, result, records, count, failures, pair_list, apart)
    if args.smoke:
        with open(os.path.join(args.out, "rating.json")) as f:
            doc = json.load(f)
        want = 2 * len(pair_list)
        if doc["games"] != want:
            failures.append("smoke: %d games in the rating list, %d played" % (doc["games"], want))
        if doc["plot"] is None:
            failures.append("smoke: no plot")
        if os.path.exists("/proc/stat") and len(doc["other_cores"]) != len(pair_list):
            failures.append("smoke: %d runs logged the other processes' cores, %d played"
                            % (len(doc["other_cores"]), len(pair_list)))
    for f in failures:
        print("gauntlet: " + f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
