#!/usr/bin/env python3
"""Strength and fidelity report.

Plays matches on the local referee, one referee run per pairing, and writes a report of
how strong the player is and how that strength grows with thinking:

  ladder     pebbleton --threads 1 --nodes 4N against --nodes N, for each rung N of
             --ladder (default 250,1000,4000): what four times the iterations buy;
             --ladder-pairs pairs (default 100), --ladder-jobs games at once (default 2)
  baselines  pebbleton on the clock against drawbot and against rulebot, --time-ms T per
             side per game (default 5000), --baseline-pairs pairs (default 50), one game
             at a time
  double     pebbleton at 2T against pebbleton at T, --double-pairs pairs (default 20),
             one game at a time: does the iteration curve hold on the clock
  custom     --pair "CMD1" "CMD2" (repeatable): any two player command lines, player 1
             the subject; --pair-time-ms (default T), --pair-pairs (default 50),
             --pair-jobs (default 1)
  fidelity   bench_fidelity: the search's shot model against the referee's

Every match is played in colour-swapped pairs with shared execution errors (seed 1), with
--ends E ends per game (default 2). Pairing KEY plays into RUNS/KEY (--runs, default
BUILD/strength-runs), keys nodes-N, vs-drawbot, vs-rulebot, double-time and custom-...;
a folder that already holds a record is resumed (finished games kept), so an
interrupted run picks up where it stopped and more pairs extend a match. Before and after
each referee run the machine's load is appended to RUNS/KEY/load.txt
("start|finish <UTC time> <the three loadavg figures>").

The figures are the referee's own (the totals line of each record.jsonl; a record still
being played is tallied with "referee merge" into a scratch folder). The report goes to
--out (default docs/): strength.md, strength.json, strength-iterations.svg and
strength-baselines.svg.

  scripts/strength [--only ladder,baselines,double,custom,fidelity] [--report-only]
                   [--ladder N1,N2,..] [--ladder-pairs P] [--ladder-jobs J]
                   [--time-ms T] [--baseline-pairs P] [--double-pairs P] [--ends E]
                   [--pair CMD1 CMD2 ...] [--pair-time-ms T] [--pair-pairs P] [--pair-jobs J]
                   [--fidelity-shots N] [--build DIR] [--no-build] [--runs DIR] [--out DIR]
                   [--smoke]

--only limits what is played; the report always covers every group from what the run
folders hold (custom pairings found there included). --report-only plays nothing (a
pairing without a folder is listed as not played; the fidelity figures are those stored
in RUNS/fidelity). --smoke checks the machinery in about a minute: one short pair per
group, played afresh, and a few fidelity shots; it then checks the files it wrote.
"""
import argparse
import datetime
import hashlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from pebbletools import ROOT, plots, records, referee
from pebbletools.referee import log_load, read_loads, shell_quote
GROUPS = ("ladder", "baselines", "double", "custom", "fidelity")
QUIET_LOAD = 3.0
INF_NOTE = ("an Elo bound is null where it is infinite: the score's interval reaches 0% or 100%, "
            "or every pair ended alike so that there is no spread to measure")


# ---------------------------------------------------------------- pairings

class Pairing:
    """One referee run: player 1 (the subject) against player 2, and its settings."""

    def __init__(self, group, key, label, p1, p2, pairs, jobs, time_ms=None, time_ms2=None, rung=None):
        self.group, self.key, self.label = group, key, label
        self.p1, self.p2 = p1, p2
        self.pairs, self.jobs = pairs, jobs
        self.time_ms, self.time_ms2 = time_ms, time_ms2
        self.rung = rung


def slug(cmd1, cmd2):
    """A stable folder key for a custom pairing: readable words of both command lines and
    a short hash of the full lines, so that two pairings never share a folder."""
    def words(cmd):
        parts = cmd.split()
        return [os.path.basename(parts[0])] + parts[1:] if parts else []
    text = re.sub(r"[^A-Za-z0-9]+", "-", "-".join(words(cmd1) + ["vs"] + words(cmd2))).strip("-")[:60]
    digest = hashlib.sha1((cmd1 + "\0" + cmd2).encode()).hexdigest()[:8]
    return "custom-%s-%s" % (text, digest)


def plan(args, groups):
    """Every pairing of the given groups, in report order."""
    b = args.build
    pb = os.path.join(b, "pebbleton")
    out = []
    if "ladder" in groups:
        for n in args.ladder:
            out.append(Pairing("ladder", "nodes-%d" % n, "%d vs %d iterations" % (4 * n, n),
                               "%s --threads 1 --nodes %d" % (pb, 4 * n), "%s --threads 1 --nodes %d" % (pb, n),
                               args.ladder_pairs, args.ladder_jobs, rung=n))
    if "baselines" in groups:
        for bot in ("drawbot", "rulebot"):
            out.append(Pairing("baselines", "vs-" + bot, "pebbleton vs %s" % bot, pb, os.path.join(b, bot),
                               args.baseline_pairs, 1, time_ms=args.time_ms))
    if "double" in groups:
        out.append(Pairing("double", "double-time", "pebbleton at %s vs %s" % (secs(2 * args.time_ms),
                                                                               secs(args.time_ms)),
                           pb, pb, args.double_pairs, 1, time_ms=2 * args.time_ms, time_ms2=args.time_ms))
    if "custom" in groups:
        for c1, c2 in args.pair or []:
            out.append(Pairing("custom", slug(c1, c2), "%s vs %s" % (c1, c2), c1, c2, args.pair_pairs,
                               args.pair_jobs, time_ms=args.pair_time_ms))
    return out


def found_custom(args, known):
    """Custom pairings played earlier into the run folders, named by their records."""
    out = []
    for key in sorted(os.listdir(args.runs)):
        path = os.path.join(args.runs, key, "record.jsonl")
        if key.startswith("custom-") and key not in known and os.path.exists(path):
            with open(path) as f:
                try:
                    header = json.loads(f.readline())
                except ValueError:
                    continue
            players = header.get("players", [{}, {}])
            c1, c2 = (pl.get("command", "?") for pl in players)
            out.append(Pairing("custom", key, "%s vs %s" % (c1, c2), c1, c2, header.get("pairs", 0),
                               header.get("jobs", 1), time_ms=players[0].get("time_ms"),
                               time_ms2=players[1].get("time_ms")))
    return out


def secs(ms):
    return "%g s" % (ms / 1000)


def referee_command(args, p, resume):
    cmd = [os.path.join(args.build, "referee"), p.p1, p.p2, "--games", str(2 * p.pairs), "--ends", str(args.ends)]
    if p.time_ms is not None:
        cmd += ["--time-ms", str(p.time_ms)]
    if p.time_ms2 is not None:
        cmd += ["--time-ms2", str(p.time_ms2)]
    cmd += ["--seed", "1", "--jobs", str(p.jobs), "--quiet"]
    # The pairing's folder holds this script's load.txt and referee.txt before its first
    # run, and the referee writes into a folder of other files only when told to.
    cmd.append("--resume" if resume else "--force")
    return cmd + ["--out", os.path.join(args.runs, p.key)]


# ---------------------------------------------------------------- playing

def play(args, p):
    """One referee run for the pairing; returns an error text or None."""
    folder = os.path.join(args.runs, p.key)
    if args.smoke:
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder, exist_ok=True)
    cmd = referee_command(args, p, records.has_record(folder))
    rc = referee.run_logged(cmd, folder, p.key)
    if rc != 0:
        return "referee exited with status %d (see %s/referee.txt)" % (rc, folder)
    return None


# ---------------------------------------------------------------- reading the records

def read_record(args, folder):
    """(header, totals, complete) of the record in folder, or None without one. A record
    without its totals line (a match still running, or stopped) is tallied by the
    referee's merge into a scratch folder, so the statistics are always the referee's."""
    if not records.has_record(folder):
        return None
    header, totals = records.header_and_totals(folder)
    if header is None:
        return None
    if totals is None:
        scratch = tempfile.mkdtemp(prefix="strength-")
        try:
            r = subprocess.run([os.path.join(args.build, "referee"), "merge", "--out", os.path.join(scratch, "m"),
                                folder], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            merged = os.path.join(scratch, "m", "record.jsonl")
            if r.returncode == 0 and os.path.exists(merged):
                with open(merged) as f:
                    lines = f.read().splitlines()
                totals = json.loads(lines[-1]) if lines else None
        except OSError:
            pass  # no referee to tally it with: reported as a record without totals
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    complete = totals is not None and totals.get("games", 0) >= header.get("games", 0)
    return header, totals, complete


def score_of_elo(e, fallback):
    return fallback if e is None else 1 / (1 + 10 ** (-e / 400))


def figures(p, rec, loads):
    """The report's row of a pairing from its record (None: not played)."""
    row = {"key": p.key, "group": p.group, "label": p.label, "rung": p.rung, "loads": loads}
    if rec is None:
        row["status"] = "not played"
        return row
    header, t, complete = rec
    players = header.get("players", [{}, {}])
    row.update({
        "status": "complete" if complete else "partial",
        "commands": [pl.get("command") for pl in players],
        "time_ms": [pl.get("time_ms") for pl in players],
        "ends": header.get("ends"), "seed": header.get("seed"), "noise": header.get("noise"),
        "jobs": header.get("jobs"), "games_planned": header.get("games"),
        "referee_commit": (header.get("referee") or {}).get("commit"),
    })
    if t is None:
        row["status"] = "no totals"
        return row
    side = []
    for pl in t.get("players", []):
        shots = pl.get("shots", 0)
        side.append({k: pl.get(k) for k in ("name", "wins", "losses", "draws", "points", "shots", "think_ms",
                                            "forfeits")})
        side[-1]["ms_per_shot"] = pl.get("think_ms", 0) / shots if shots else None
    row.update({k: t.get(k) for k in ("games", "pairs", "pentanomial", "score", "elo", "elo_lo", "elo_hi", "los",
                                      "sprt")})
    row["players"] = side
    # The score's interval is the referee's Elo interval mapped back to a score, i.e. the
    # mean pair score +/- 1.96 standard errors over the pairs, clipped to 0..1. Without
    # spread (every pair alike) there is no interval at all.
    penta = t.get("pentanomial") or []
    spread = sum(1 for n in penta if n) > 1
    row["score_lo"] = score_of_elo(t.get("elo_lo"), 0.0) if spread else None
    row["score_hi"] = score_of_elo(t.get("elo_hi"), 1.0) if spread else None
    if t.get("elo_lo") is None or t.get("elo_hi") is None or t.get("elo") is None:
        row["elo_note"] = INF_NOTE
    return row


def verdict(row):
    """Whether player 1 is measurably stronger: the whole 95% Elo interval on one side of 0."""
    if row.get("pairs") in (None, 0):
        return "no pairs"
    lo, hi = row.get("elo_lo"), row.get("elo_hi")
    if lo is not None and lo > 0:
        return "stronger"
    if hi is not None and hi < 0:
        return "weaker"
    if row.get("score_lo") is None:
        s = row.get("score")
        return "no interval: every pair %s" % ("won" if s == 1 else "lost" if s == 0 else "alike")
    return "not resolved"


# ---------------------------------------------------------------- fidelity

FID_ROW = re.compile(r"^(\S.*?)\s+(\d+)\s+(\d+\.\d+)\s+(\d+\.\d+)\s+(\d+\.\d+)\s+(\d+\.\d+)\s+"
                     r"(\d+\.\d+)%\s+(\d+\.\d+)%\s+(\d+\.\d+)%\s*$")
FID_KEYS = ("count", "thrown_median_m", "thrown_95_m", "moved_median_m", "moved_95_m", "in_play_differs_pct",
            "scorer_differs_pct", "score_differs_pct")
FID_TITLES = ("against the referee's board", "against the referee's board run to convergence")


def parse_fidelity(text):
    """bench_fidelity's tables: a new table at each column-header line, then every row in
    the column layout, whatever its name (rows may be added)."""
    tables = []
    for line in text.splitlines():
        if re.match(r"^shots\s+count\s+median", line):
            k = len(tables)
            tables.append({"table": FID_TITLES[k] if k < len(FID_TITLES) else "table %d" % (k + 1), "rows": []})
            continue
        m = FID_ROW.match(line)
        if m and tables:
            row = {"shots": m.group(1)}
            for key, v in zip(FID_KEYS, m.groups()[1:]):
                row[key] = int(v) if key == "count" else float(v)
            tables[-1]["rows"].append(row)
    return tables


def fidelity_exe(build):
    for exe in (os.path.join(build, "bench", "bench_fidelity"), os.path.join(build, "bench_fidelity")):
        if os.path.exists(exe):
            return exe
    return None


def run_fidelity(args):
    """Runs bench_fidelity into RUNS/fidelity; returns an error text or None."""
    exe = fidelity_exe(args.build)
    if exe is None:
        print("== fidelity: bench_fidelity is not built in %s (benchmarks off); skipped" % args.build)
        return None
    folder = os.path.join(args.runs, "fidelity")
    os.makedirs(folder, exist_ok=True)
    cmd = [exe] + (["--shots", str(args.fidelity_shots)] if args.fidelity_shots else [])
    print("== fidelity: %s" % shell_quote(cmd), flush=True)
    log_load(folder, "start")
    # stderr carries only the exit tally of the client library it links.
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    log_load(folder, "finish")
    if r.returncode != 0:
        return "bench_fidelity failed:\n" + r.stdout + r.stderr
    with open(os.path.join(folder, "output.txt"), "w") as f:
        f.write(r.stdout)
    with open(os.path.join(folder, "command.txt"), "w") as f:
        f.write(shell_quote(cmd) + "\n")
    return None


def read_fidelity(runs):
    folder = os.path.join(runs, "fidelity")
    try:
        with open(os.path.join(folder, "output.txt")) as f:
            text = f.read().rstrip("\n")
    except OSError:
        return None
    try:
        with open(os.path.join(folder, "command.txt")) as f:
            command = f.read().strip()
    except OSError:
        command = "bench_fidelity"
    return {"command": command, "output": text, "tables": parse_fidelity(text), "loads": read_loads(folder)}


# ---------------------------------------------------------------- formatting

def fmt_elo(e):
    return "inf" if e is None else "%+.0f" % (round(e) + 0.0)  # no "-0"


def fmt_interval(row):
    if row.get("elo") is None and row.get("pairs"):
        centre = "+inf" if row.get("score", 0.5) > 0.5 else "-inf"
    else:
        centre = fmt_elo(row.get("elo"))
    lo = "-inf" if row.get("elo_lo") is None else fmt_elo(row["elo_lo"])
    hi = "+inf" if row.get("elo_hi") is None else fmt_elo(row["elo_hi"])
    return "%s (%s to %s)" % (centre, lo, hi)


def fmt_score(row):
    if row.get("score") is None:
        return "-"
    if row.get("score_lo") is None:
        return "%.1f%% (no spread)" % (100 * row["score"])
    return "%.1f%% (%.1f-%.1f%%)" % (100 * row["score"], 100 * row["score_lo"], 100 * row["score_hi"])


def fmt_loads(loads):
    """1-minute load at each start and finish, in order: `0.9→2.1`, runs separated by commas."""
    out, cur = [], ""
    for l in loads:
        if l["event"] == "start":
            if cur:
                out.append(cur)
            cur = "%.1f→" % l["load"][0]
        else:
            cur = (cur or "?→") + "%.1f" % l["load"][0]
            out.append(cur)
            cur = ""
    if cur:
        out.append(cur + "?")
    return ", ".join(out) or "not recorded"


def table(rows, verdict_head):
    head = ["pairing", "pairs", "games", "W-L-D (P1)", "pentanomial 0-½-1-1½-2", "score (95%)", "Elo (95%)",
            "LOS"] + ([verdict_head] if verdict_head else []) + ["ms/shot P1 / P2",
                                                                            "load start→finish (1 min)"]
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in rows:
        if "pairs" not in r:
            cells = [r["label"], "-", "-", "-", "-", "-", "-", "-"] + (["-"] if verdict_head else []) + \
                    ["-", fmt_loads(r["loads"])]
            cells[1] = r["status"]
        else:
            p1 = r["players"][0] if r["players"] else {}
            ms = " / ".join("-" if s["ms_per_shot"] is None else "%.0f" % s["ms_per_shot"] for s in r["players"])
            label = r["label"] + ("" if r["status"] == "complete" else " (%s: %d of %d games)"
                                  % (r["status"], r["games"], r["games_planned"]))
            cells = [label, str(r["pairs"]), str(r["games"]),
                     "%d-%d-%d" % (p1.get("wins", 0), p1.get("losses", 0), p1.get("draws", 0)),
                     "-".join(str(n) for n in r["pentanomial"] or []), fmt_score(r), fmt_interval(r),
                     "-" if r.get("los") is None else "%.1f%%" % (100 * r["los"])]
            cells += [verdict(r)] if verdict_head else []
            cells += [ms, fmt_loads(r["loads"])]
        out.append("| " + " | ".join(cells) + " |")
    return out


# ---------------------------------------------------------------- plots

PLOTS = ("strength-iterations.svg", "strength-baselines.svg")


def ladder_curve(rows):
    """Cumulative Elo along the chain of rungs starting at the smallest N played (each rung's
    N four times the previous one's): 0 at N1, then the sum of the rung gains at 4N1, 16N1, ...
    Each side of the interval combines the rungs' own as the square root of the summed
    squares; an infinite rung bound leaves that side open from there on."""
    done = {r["rung"]: r for r in rows if r.get("pairs") and r.get("elo") is not None}
    if not done:
        return []
    n1 = min(done)
    curve = [{"iterations": n1, "elo": 0.0, "lo": 0.0, "hi": 0.0}]
    n, total, lo2, hi2 = n1, 0.0, 0.0, 0.0
    while n in done:
        r = done[n]
        total += r["elo"]
        lo2 = math.inf if r["elo_lo"] is None else lo2 + (r["elo"] - r["elo_lo"]) ** 2
        hi2 = math.inf if r["elo_hi"] is None else hi2 + (r["elo_hi"] - r["elo"]) ** 2
        n *= 4
        curve.append({"iterations": n, "elo": total, "lo": None if math.isinf(lo2) else total - math.sqrt(lo2),
                      "hi": None if math.isinf(hi2) else total + math.sqrt(hi2), "rung_gain": r["elo"]})
    return curve


def plot_iterations(plt, curve, rows, path):
    """Elo against iterations per shot: the ladder's chained curve with its intervals, each
    rung's own gain under the axis."""
    fig, ax = plt.subplots(figsize=(6.4, 4.2))
    ax.set_title("Elo against iterations per shot (pebbleton --threads 1 --nodes N)", fontsize=11, loc="left")
    if len(curve) < 2:
        ax.text(0.5, 0.5, "no finished ladder rung", ha="center", va="center", transform=ax.transAxes)
        ax.set_axis_off()
        plots.save(plt, fig, path)
        return
    xs = [c["iterations"] for c in curve]
    ys = [v for c in curve for v in (c["elo"], c["lo"], c["hi"]) if v is not None]
    y0, y1 = min(ys + [0.0]), max(ys + [0.0])
    pad = max(20.0, 0.1 * (y1 - y0))
    y0, y1 = y0 - pad, y1 + pad
    ax.set_xscale("log")
    ax.set_xlim(xs[0] / 2, xs[-1] * 2)
    ax.set_ylim(y0, y1)
    ax.set_xticks(xs)
    ax.set_xticklabels(["%g" % x for x in xs])
    ax.minorticks_off()
    ax.axhline(0, color="#999", lw=0.8)
    ax.grid(axis="y", color="#e4e4e4")
    ax.plot(xs, [c["elo"] for c in curve], "o-", color=plots.BLUE, lw=2, ms=6)
    for i, c in enumerate(curve):
        ax.annotate(fmt_elo(c["elo"]) if i else "0", (xs[i], c["elo"]), xytext=(8, -14),
                    textcoords="offset points", fontsize=9)
        if i:
            plots.interval(ax, xs[i], c["lo"], c["hi"], (y0, y1))
            # The rung's own gain, between its two points.
            r = next(r for r in rows if r["rung"] == curve[i - 1]["iterations"])
            ax.annotate("4×: %s%s" % (fmt_interval(r), "" if r["status"] == "complete" else ", partial"),
                        ((xs[i - 1] * xs[i]) ** 0.5, 0), xycoords=("data", "axes fraction"), xytext=(0, -30),
                        textcoords="offset points", ha="center", fontsize=8, color="#555")
    ax.set_xlabel("iterations per shot (log scale)", labelpad=24)
    ax.set_ylabel("Elo relative to %g" % curve[0]["iterations"])
    fig.text(0.02, 0.02, "points: sum of the rung gains from %g on; bars: 95%%, each side the square root of "
             "the summed\nsquares of the rungs' own half-widths (arrow: unbounded); under the axis: each rung's "
             "own gain,\n4N against N iterations, with its 95%% interval" % curve[0]["iterations"],
             fontsize=7.5, color="#555")
    fig.tight_layout(rect=(0, 0.1, 1, 1))
    plots.save(plt, fig, path)


def plot_baselines(plt, rows, path):
    """Player 1's score per game in each pairing against the baselines, with its interval."""
    fig, ax = plt.subplots(figsize=(6.4, 3.9))
    ax.set_title("Score of pebbleton (player 1) per game, with 95% intervals", fontsize=11, loc="left")
    ax.set_ylim(0, 1)
    ax.set_xlim(-0.5, max(1, len(rows)) - 0.5)
    ax.set_yticks([0, 0.25, 0.5, 0.75, 1])
    ax.set_yticklabels(["0%", "25%", "50%", "75%", "100%"])
    ax.grid(axis="y", color="#e4e4e4")
    ax.axhline(0.5, color="#999", ls="--", lw=1)
    names = []
    for k, r in enumerate(rows):
        name = {"vs-drawbot": "vs drawbot", "vs-rulebot": "vs rulebot"}.get(r["key"], r["label"])
        name = name if len(name) <= 34 else name[:31] + "..."
        if r.get("score") is None:
            ax.text(k, 0.53, r["status"], ha="center", color="#888")
            names.append(name)
            continue
        names.append("%s\n%d pairs\n%s" % (name, r["pairs"], fmt_score(r)))
        if r.get("score_lo") is not None:
            plots.interval(ax, k, r["score_lo"], r["score_hi"], (0, 1))
        ax.plot([k], [r["score"]], "o", color=plots.BLUE, ms=7)
    ax.set_xticks(range(len(rows)))
    ax.set_xticklabels(names, fontsize=8)
    fig.text(0.02, 0.02, "score: wins plus half the draws per game, over whole pairs; 95%: the mean pair score "
             "± 1.96 standard errors", fontsize=7.5, color="#555")
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    plots.save(plt, fig, path)


# ---------------------------------------------------------------- the report

def git_commit():
    r = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    return r.stdout.strip() or None


def recorded(rows, pick, fallback):
    """A setting as the records' headers hold it when all played rows agree on it (the
    figures are the games actually played), else the script's own value."""
    seen = {json.dumps(pick(r)) for r in rows if r.get("status") not in (None, "not played")}
    return json.loads(seen.pop()) if len(seen) == 1 else fallback


def write_report(args, pairings, rows, fid, failures):
    now = datetime.datetime.now(datetime.timezone.utc)
    command = "scripts/strength " + " ".join('"%s"' % a if " " in a else a for a in sys.argv[1:])
    commits = sorted({r["referee_commit"] for r in rows if r.get("referee_commit")})
    ladder = [r for r in rows if r["group"] == "ladder"]
    others = [r for r in rows if r["group"] in ("baselines", "double")]
    custom = [r for r in rows if r["group"] == "custom"]
    curve = ladder_curve(ladder)
    all_loads = [l for r in rows for l in r["loads"]] + (fid["loads"] if fid else [])
    peak = max((l["load"][0] for l in all_loads), default=None)
    ends = recorded(rows, lambda r: r.get("ends"), args.ends)
    base_ms = recorded([r for r in others if r["group"] == "baselines"], lambda r: r.get("time_ms", [None])[0],
                       args.time_ms)
    double_ms = recorded([r for r in others if r["group"] == "double"], lambda r: r.get("time_ms"),
                         [2 * args.time_ms, args.time_ms])

    md = ["# Strength report", "",
          "Written by `%s` on %s UTC, source tree at commit %s; the games are those in `%s`, played by "
          "the referee and players of commit %s (the records' headers)."
          % (command.strip(), now.strftime("%Y-%m-%d %H:%M"), git_commit() or "?", args.runs,
             ", ".join(commits) or "?"), "",
          "Every pairing is one referee match in colour-swapped pairs of games with shared execution errors "
          "(seed 1), %s per game (one extra end after a tie); player 1 is the subject. Figures are the "
          "referee's: pentanomial (pairs by player 1's points in the pair), score (player 1's mean score "
          "per game over whole pairs; its 95%% interval is the referee's, the mean pair score ± 1.96 "
          "standard errors over the pairs, mapped back from the Elo interval), Elo with its 95%% interval "
          "(inf: unbounded) and LOS (likelihood that player 1 is the stronger). ms/shot is each side's "
          "thinking time per shot. Loads are the 1-minute load average at the start and the finish of "
          "each referee run." % ("1 end" if ends == 1 else "%s ends" % ends), ""]
    if peak is None:
        md += ["No load was recorded.", ""]
    elif peak < QUIET_LOAD:
        md += ["Every recorded 1-minute load was below %g (highest %.2f): a quiet machine." % (QUIET_LOAD, peak),
               ""]
    else:
        md += ["**Not a quiet machine**: 1-minute loads of %g or more were recorded (highest %.2f); pairings on "
               "the clock measure the load along with the player." % (QUIET_LOAD, peak), ""]
    if failures:
        md += ["**Failures in this run:**", ""] + ["- " + f for f in failures] + [""]

    md += ["## Strength by search size", "",
           "`pebbleton --threads 1 --nodes 4N` against `--nodes N`, no clock (fixed iterations), "
           "%d games at a time. \"Measurably stronger\": the whole 95%% Elo interval lies above 0."
           % args.ladder_jobs, ""]
    md += table(ladder, "4N measurably stronger?") + [""]
    if len(curve) > 1:
        md += ["Cumulative Elo relative to %g iterations (sum of the rung gains; each side of the interval the "
               "square root of the summed squares of the rungs' own):" % curve[0]["iterations"], "",
               "| iterations per shot | Elo (95%) |", "|---|---|"]
        for c in curve:
            md.append("| %g | %s |" % (c["iterations"], "0 (reference)" if c is curve[0] else "%s (%s to %s)" % (
                fmt_elo(c["elo"]), "-inf" if c["lo"] is None else fmt_elo(c["lo"]),
                "+inf" if c["hi"] is None else fmt_elo(c["hi"]))))
        md.append("")
    plt = plots.pyplot()
    md += (["![Elo against iterations per shot](strength-iterations.svg)", ""] if plt else
           ["No plot: %s." % plots.NO_MATPLOTLIB, ""])

    md += ["## Against the baselines, and at double time", "",
           "`pebbleton` on the clock (%s per side per game, the default eight workers), one game at a time, "
           "against `drawbot` (draws to the button) and `rulebot` (the opening rules, then draws to the "
           "tee); and `pebbleton` at %s against itself at %s." % (secs(base_ms), secs(double_ms[0]),
                                                                  secs(double_ms[1])), ""]
    md += table(others, "P1 measurably stronger?") + [""]
    if plt:
        md += ["![score against the baselines](strength-baselines.svg)", ""]
    if custom:
        md += ["## Custom pairings", ""] + table(custom, "P1 measurably stronger?") + [""]

    md += ["## Machine load and referee runs", ""]
    for key, loads in [(r["key"], r["loads"]) for r in rows] + ([("fidelity", fid["loads"])] if fid else []):
        md.append("- `%s`%s" % (key, "" if loads else ": no load recorded"))
        for l in loads:
            md.append("  - %s %s load %s" % (l["event"], l["time"], " ".join("%.2f" % x for x in l["load"])))
    md += ["", "Referee invocations (a folder that holds a record is resumed with `--resume`):", "", "```"]
    for p in pairings:
        md.append(shell_quote(referee_command(args, p, False)))
    md += ["```", ""]

    md += ["## Fidelity of the search's shot model", ""]
    if fid:
        md += ["Output of `%s`:" % fid["command"], "", "```", fid["output"], "```", ""]
    else:
        md += ["Not measured (no bench_fidelity output in %s/fidelity)." % args.runs, ""]

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "strength.md"), "w") as f:
        f.write("\n".join(md))
    for name in PLOTS:
        if os.path.exists(os.path.join(args.out, name)):
            os.remove(os.path.join(args.out, name))  # an older report's plot
    if plt:
        plot_iterations(plt, curve, ladder, os.path.join(args.out, PLOTS[0]))
        plot_baselines(plt, others + custom, os.path.join(args.out, PLOTS[1]))
    for r in rows:
        if r.get("pairs"):
            r["verdict"] = verdict(r)
    doc = {"generated": now.strftime("%Y-%m-%dT%H:%M:%SZ"), "command": command.strip(),
           "source_commit": git_commit(), "referee_commits": commits, "runs": args.runs,
           "settings": {"ends": ends, "seed": 1, "time_ms": base_ms, "ladder": args.ladder,
                        "ladder_pairs": args.ladder_pairs, "ladder_jobs": args.ladder_jobs,
                        "baseline_pairs": args.baseline_pairs, "double_pairs": args.double_pairs},
           "note": INF_NOTE + "; score_lo and score_hi are null without spread",
           "quiet_machine": None if peak is None else peak < QUIET_LOAD, "peak_load_1min": peak,
           "failures": failures, "pairings": rows, "ladder_cumulative": curve, "fidelity": fid}
    with open(os.path.join(args.out, "strength.json"), "w") as f:
        json.dump(doc, f, indent=1, allow_nan=False)
        f.write("\n")
    print("report in %s/strength.md" % args.out)


def check_outputs(args, rows):
    """The smoke run's own check: every file written and readable, every group played."""
    problems = []
    with open(os.path.join(args.out, "strength.json")) as f:
        doc = json.load(f)
    for name in PLOTS:
        if not os.path.exists(os.path.join(args.out, name)):
            problems.append("smoke: no plot %s (%s)" % (name, plots.NO_MATPLOTLIB))
            continue
        ET.parse(os.path.join(args.out, name))
    with open(os.path.join(args.out, "strength.md")) as f:
        if "## Strength by search size" not in f.read():
            problems.append("strength.md lacks its ladder section")
    for r in rows:
        if r["status"] != "complete" or len(r["loads"]) < 2:
            problems.append("%s: %s, %d load lines" % (r["key"], r["status"], len(r["loads"])))
    if len(doc["ladder_cumulative"]) < 2 and any(r.get("elo") is not None for r in rows if r["group"] == "ladder"):
        problems.append("no ladder curve")
    if fidelity_exe(args.build) and not (doc["fidelity"] and all(t["rows"] for t in doc["fidelity"]["tables"])
                                         and len(doc["fidelity"]["tables"]) >= 2):
        problems.append("fidelity tables missing")
    return problems


def builds_here(folder):
    """Whether folder is (or will become) a build folder of this checkout, rather than a
    folder of programs kept aside, which must not be rebuilt."""
    try:
        with open(os.path.join(folder, "CMakeCache.txt")) as f:
            return ("CMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % ROOT) in f.read()
    except OSError:
        return not os.path.exists(os.path.join(folder, "referee"))


def main():
    ap = argparse.ArgumentParser(description="Strength and fidelity report of the player (see the script's "
                                             "docstring for the pairings).")
    ap.add_argument("--only", default=",".join(GROUPS), help="groups to play (the report covers all): " + ",".join(GROUPS))
    ap.add_argument("--report-only", action="store_true", help="play nothing; report what the run folders hold")
    ap.add_argument("--ends", type=int, default=2, help="ends per game (default 2)")
    ap.add_argument("--ladder", default="250,1000,4000", help="rungs N (4N against N; default 250,1000,4000)")
    ap.add_argument("--ladder-pairs", type=int, default=100, help="pairs per rung (default 100)")
    ap.add_argument("--ladder-jobs", type=int, default=2, help="games at a time on the ladder (default 2)")
    ap.add_argument("--time-ms", type=int, default=5000, help="thinking time per side per game on the clock "
                                                              "(default 5000; double time plays 2T against T)")
    ap.add_argument("--baseline-pairs", type=int, default=50, help="pairs against each baseline (default 50)")
    ap.add_argument("--double-pairs", type=int, default=20, help="pairs at double time (default 20)")
    ap.add_argument("--pair", nargs=2, action="append", metavar=("CMD1", "CMD2"),
                    help="a custom pairing of two player command lines (repeatable)")
    ap.add_argument("--pair-time-ms", type=int, default=None, help="clock of the custom pairings (default T)")
    ap.add_argument("--pair-pairs", type=int, default=50, help="pairs per custom pairing (default 50)")
    ap.add_argument("--pair-jobs", type=int, default=1, help="games at a time in custom pairings (default 1)")
    ap.add_argument("--fidelity-shots", type=int, default=None, help="bench_fidelity --shots (default its own)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder (default build/)")
    ap.add_argument("--no-build", action="store_true", help="use the build folder as it is")
    ap.add_argument("--runs", default=None, help="run folders (default BUILD/strength-runs)")
    ap.add_argument("--out", default=os.path.join(ROOT, "docs"), help="report folder (default docs/)")
    ap.add_argument("--smoke", action="store_true", help="one short pair per group, played afresh, a few "
                                                         "fidelity shots, then check the files written")
    args = ap.parse_args()
    args.only = [g for g in args.only.split(",") if g]
    if any(g not in GROUPS for g in args.only):
        ap.error("--only takes a subset of " + ",".join(GROUPS))
    if args.smoke:
        args.ladder, args.ladder_pairs, args.ends = "100", 1, 1
        args.time_ms, args.baseline_pairs, args.double_pairs, args.pair_pairs = 1000, 1, 1, 1
        args.fidelity_shots = 4
        args.no_build = True
    try:
        args.ladder = sorted({int(n) for n in args.ladder.split(",") if n})
    except ValueError:
        ap.error("--ladder takes iteration counts separated by commas")
    if any(n < 1 for n in args.ladder) or min(args.ladder_pairs, args.baseline_pairs, args.double_pairs,
                                              args.pair_pairs, args.ladder_jobs, args.pair_jobs) < 1:
        ap.error("rungs, pairs and jobs must be at least 1")
    if not 1 <= args.ends <= 10 or args.time_ms < 1:
        ap.error("--ends takes 1 to 10, --time-ms at least 1")
    args.pair_time_ms = args.pair_time_ms or args.time_ms
    # The referee records the players' command lines and a resume must repeat them exactly.
    args.build = os.path.abspath(args.build)
    args.runs = os.path.abspath(args.runs or os.path.join(args.build, "strength-runs"))
    args.out = os.path.abspath(args.out)
    if args.smoke and not args.pair:
        args.pair = [[os.path.join(args.build, "rulebot"), os.path.join(args.build, "drawbot")]]

    if not args.no_build and not args.report_only:
        if builds_here(args.build):
            subprocess.run(["bash", os.path.join(ROOT, "scripts", "build"), args.build], check=True)
        else:
            print("%s is not a build folder of this checkout: its programs are used as they are" % args.build)
    # A report needs the referee only to tally a record that has no totals yet.
    needed = () if args.report_only else ("referee", "pebbleton", "drawbot", "rulebot")
    for exe in needed:
        if not os.path.exists(os.path.join(args.build, exe)):
            sys.exit("strength: %s/%s is not built" % (args.build, exe))
    os.makedirs(args.runs, exist_ok=True)

    failures = []
    if not args.report_only:
        # Fidelity first and alone, so that it takes no CPU from games on the clock.
        if "fidelity" in args.only:
            err = run_fidelity(args)
            if err:
                failures.append(err)
        for p in plan(args, args.only):
            err = play(args, p)
            if err:
                failures.append("%s: %s" % (p.key, err))
    # The report covers every group, whatever this run played, from what the folders hold.
    reported = plan(args, GROUPS)
    reported += found_custom(args, {p.key for p in reported})
    rows = [figures(p, read_record(args, os.path.join(args.runs, p.key)),
                    read_loads(os.path.join(args.runs, p.key))) for p in reported]
    write_report(args, reported, rows, read_fidelity(args.runs), failures)
    if args.smoke:
        problems = check_outputs(args, rows)
        for msg in problems:
            print("smoke: " + msg, file=sys.stderr)
        failures += problems
    for f in failures:
        print("strength: " + f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
