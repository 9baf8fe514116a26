#!/usr/bin/env python3
"""SPSA tuning of the player's search parameters on the local referee.

Each iteration k draws a perturbation of +1 or -1 for every tuned parameter, plays one
colour-swapped pair with shared execution errors between the player at theta + c_k*delta
(player 1) and at theta - c_k*delta (player 2), and moves theta by the pair's result
(player 1's wins less its losses, -2 to 2):

    theta_i += a_k,i / c_k,i * result * delta_i

with a_k = a / (A + k)^0.602 and c_k = c / k^0.101 per parameter. The user gives, per
parameter, the perturbation at the end of the run (c_end) and the step factor at the end
(r_end = a_end / c_end^2); then c = c_end * N^0.101, a = r_end * c_end^2 * (A + N)^0.602
over N = --pairs iterations, and A = --stability * N. Values are held to the parameter's
range (from the player's --list-params=json); whole-number parameters are rounded when
passed to the player.

Both players search a fixed effort on one thread each (--nodes N per shot, or
--node-clock N per game), so the result does not depend on the machine's load; the pair's
two games run at once (--jobs 2). The referee's own clock (--time-ms) stays generous: it
still applies, and a node-clock player does not read it.

  scripts/tune --run DIR --pairs N --param NAME:C_END:R_END [--param ...]
               [--start NAME=VALUE ...] [--nodes N | --node-clock N] [--ends E]
               [--time-ms T] [--player CMD] [--referee PROGRAM] [--seed S]
               [--stability F] [--plot-only]

In DIR: state.json (rewritten after every pair: the run's settings, each tuned parameter's range and steps, theta and every pair's
result and theta), pair-K/ (the referee's folder of pair K) and tune.svg (every tuned
parameter against games). Running the same command again continues from the last
finished pair (a pair cut off in the middle is played again from its start with the same
perturbation and seed); a larger --pairs extends the run, but the schedule's constants
come from the --pairs of the first run. A progress line per pair goes to standard output.
"""
import argparse
import json
import math
import os
import random
import shutil
import subprocess
import sys

from pebbletools import ROOT, plots, records
ALPHA = 0.602  # decay of the step
GAMMA = 0.101  # decay of the perturbation


# ---------------------------------------------------------------- the update rule

def schedule(param, pairs, stability):
    """The constants (a, c, A) of one parameter's schedule from its end values."""
    big_a = stability * pairs
    c = param["c_end"] * pairs ** GAMMA
    a = param["r_end"] * param["c_end"] ** 2 * (big_a + pairs) ** ALPHA
    return a, c, big_a


def gains(param, k, pairs, stability):
    """(a_k, c_k) at iteration k (from 1)."""
    a, c, big_a = schedule(param, pairs, stability)
    return a / (big_a + k) ** ALPHA, c / k ** GAMMA


def clamp(v, param):
    return min(max(v, param["min"]), param["max"])


def passed(v, param):
    """The value as the player gets it: in range, whole numbers rounded."""
    v = clamp(v, param)
    return int(round(v)) if param["integer"] else v


def perturbation(seed, k, names):
    """delta for iteration k: +1 or -1 per parameter, the same on every rerun."""
    rng = random.Random("%d/%d" % (seed, k))
    return {n: rng.choice((-1, 1)) for n in names}


def step(theta, delta, result, tuned, k, pairs, stability):
    """theta after a pair that player 1 (theta + c_k delta) scored result in."""
    out = {}
    for name, v in theta.items():
        a_k, c_k = gains(tuned[name], k, pairs, stability)
        out[name] = clamp(v + a_k / c_k * result * delta[name], tuned[name])
    return out


def sides(theta, delta, tuned, k, pairs, stability):
    """The two players' values (theta + c_k delta, theta - c_k delta), as passed."""
    plus, minus = {}, {}
    for name, v in theta.items():
        _, c_k = gains(tuned[name], k, pairs, stability)
        plus[name] = passed(v + c_k * delta[name], tuned[name])
        minus[name] = passed(v - c_k * delta[name], tuned[name])
    return plus, minus


# ---------------------------------------------------------------- playing a pair

def player_command(base, values):
    words = [base]
    for name, v in values.items():
        words.append("--param %s=%s" % (name, repr(v) if isinstance(v, float) else v))
    return " ".join(words)


def pair_result(folder):
    """Player 1's wins less its losses from the record's totals line, or None."""
    if not records.has_record(folder):
        return None
    totals = None
    for j in records.lines(folder):
        if j.get("type") == "totals":
            totals = j
    if totals is None or totals.get("games", 0) < 2:
        return None
    p1 = totals["players"][0]
    return p1["wins"] - p1["losses"]


def play_pair(args, folder, k, p1, p2):
    """Plays pair k into folder and returns player 1's result (wins less losses)."""
    done = pair_result(folder)
    if done is not None:
        return done
    cmd = [args.referee, p1, p2, "--games", "2", "--jobs", "2", "--ends", str(args.ends),
           "--time-ms", str(args.time_ms), "--seed", str(args.seed * 1000003 + k), "--out", folder, "--quiet"]
    if records.has_record(folder):
        cmd.append("--resume")
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    result = pair_result(folder)
    if r.returncode != 0 or result is None:
        raise RuntimeError("referee failed on pair %d (exit %d): %s" % (k, r.returncode, r.stderr.strip()[-500:]))
    return result


# ---------------------------------------------------------------- the plot

def plot(plt, state, path):
    """Every tuned parameter against games, a panel each, its range as the panel's height,
    written as SVG to path."""
    names = list(state["theta"])
    fig, axes = plt.subplots(len(names), 1, figsize=(7.2, 0.4 + 1.46 * len(names)), squeeze=False)
    fig.suptitle("SPSA: parameters against games (%d pairs)" % len(state["history"]), x=0.03, ha="left",
                 fontsize=11)
    games = [0] + [2 * e["k"] for e in state["history"]]
    for ax, name in zip(axes[:, 0], names):
        param = state["tuned"][name]
        values = [state["start"][name]] + [e["theta"][name] for e in state["history"]]
        lo, hi = min(values + [param["default"]]), max(values + [param["default"]])
        pad = (hi - lo) * 0.1 or max(abs(hi) * 0.1, 1e-3)
        ax.set_title("%s: %.6g (default %.6g)" % (name, values[-1], param["default"]), fontsize=9, loc="left")
        ax.set_xlim(0, max(games[-1], 2))
        ax.set_ylim(lo - pad, hi + pad)
        ax.set_yticks([lo, hi])
        ax.set_yticklabels(["%.4g" % lo, "%.4g" % hi], fontsize=8)
        ax.tick_params(axis="x", labelsize=8)
        ax.axhline(param["default"], color="#888", ls="--", lw=1)
        ax.plot(games, values, color=plots.BLUE, lw=1.2)
    axes[-1, 0].set_xlabel("games played (dashed: the default)", fontsize=9)
    fig.tight_layout()
    plots.save(plt, fig, path, format="svg")


# ---------------------------------------------------------------- the run

def read_param_table(player):
    out = subprocess.run(player.split() + ["--list-params=json"], stdout=subprocess.PIPE, text=True, check=True)
    return {p["name"]: p for p in json.loads(out.stdout)}


def parse_args(argv):
    ap = argparse.ArgumentParser(description="SPSA tuning of the search parameters on the referee.")
    ap.add_argument("--run", required=True, help="run folder (state, pair folders, plot)")
    ap.add_argument("--pairs", type=int, required=True, help="SPSA iterations, one colour-swapped pair each")
    ap.add_argument("--param", action="append", default=[], metavar="NAME:C_END:R_END",
                    help="a parameter to tune, its final perturbation and final step factor")
    ap.add_argument("--start", action="append", default=[], metavar="NAME=VALUE",
                    help="start value of a tuned parameter (default: its default)")
    effort = ap.add_mutually_exclusive_group()
    effort.add_argument("--nodes", type=int, help="iterations per shot for both players")
    effort.add_argument("--node-clock", type=int, help="iterations per game for each player")
    ap.add_argument("--ends", type=int, default=2)
    ap.add_argument("--time-ms", type=int, default=3600000, help="the referee's clock per side (generous)")
    ap.add_argument("--player", default=os.path.join(ROOT, "build", "pebbleton"),
                    help="player command before the tuned parameters (default build/pebbleton)")
    ap.add_argument("--referee", default=os.path.join(ROOT, "build", "referee"))
    ap.add_argument("--seed", type=int, default=1, help="seed of the perturbations and execution errors")
    ap.add_argument("--stability", type=float, default=0.1, help="A as a share of --pairs (default 0.1)")
    ap.add_argument("--plot-only", action="store_true", help="redraw tune.svg from the state and stop")
    args = ap.parse_args(argv)
    if args.nodes is None and args.node_clock is None:
        args.nodes = 1000
    return args


def new_state(args):
    table = read_param_table(args.player)
    tuned, theta = {}, {}
    for text in args.param:
        try:
            name, c_end, r_end = text.split(":")
            c_end, r_end = float(c_end), float(r_end)
        except ValueError:
            sys.exit("tune: --param: expected NAME:C_END:R_END, got '%s'" % text)
        if name not in table:
            sys.exit("tune: --param: the player has no parameter '%s'" % name)
        if c_end <= 0 or r_end <= 0:
            sys.exit("tune: --param %s: C_END and R_END must be above 0" % name)
        s = table[name]
        tuned[name] = {"min": s["min"], "max": s["max"], "integer": s["integer"], "default": s["default"],
                       "c_end": c_end, "r_end": r_end}
        theta[name] = float(s["default"])
    if not tuned:
        sys.exit("tune: give at least one --param NAME:C_END:R_END")
    for text in args.start:
        name, _, value = text.partition("=")
        if name not in theta:
            sys.exit("tune: --start: '%s' is not a tuned parameter" % name)
        theta[name] = clamp(float(value), tuned[name])
    effort = "--nodes %d" % args.nodes if args.nodes is not None else "--node-clock %d" % args.node_clock
    return {"settings": {"player": "%s --threads 1 %s" % (args.player, effort), "ends": args.ends,
                         "seed": args.seed, "schedule_pairs": args.pairs, "stability": args.stability},
            "tuned": tuned, "start": dict(theta), "theta": theta, "history": []}


def save(run, state):
    """Writes state.json and redraws tune.svg; False if the plot could not be drawn."""
    tmp = os.path.join(run, "state.json.tmp")
    with open(tmp, "w") as f:
        json.dump(state, f, indent=1)
    os.replace(tmp, os.path.join(run, "state.json"))
    plt = plots.pyplot()
    if plt is None:
        return False
    plot(plt, state, os.path.join(run, "tune.svg.tmp"))
    os.replace(os.path.join(run, "tune.svg.tmp"), os.path.join(run, "tune.svg"))
    return True


def main(argv):
    args = parse_args(argv)
    os.makedirs(args.run, exist_ok=True)
    path = os.path.join(args.run, "state.json")
    if os.path.exists(path):
        with open(path) as f:
            state = json.load(f)
        print("tune: continuing %s after pair %d" % (args.run, len(state["history"])), flush=True)
    else:
        state = new_state(args)
        save(args.run, state)
    if args.plot_only:
        if not save(args.run, state):
            print("tune: no plot: %s" % plots.NO_MATPLOTLIB, file=sys.stderr)
            return 1
        return 0
    s = state["settings"]
    args.seed, args.ends = s["seed"], s["ends"]
    tuned, sched_pairs, stability = state["tuned"], s["schedule_pairs"], s["stability"]
    for k in range(len(state["history"]) + 1, args.pairs + 1):
        theta = state["theta"]
        delta = perturbation(args.seed, k, sorted(theta))
        plus, minus = sides(theta, delta, tuned, k, sched_pairs, stability)
        folder = os.path.join(args.run, "pair-%d" % k)
        result = play_pair(args, folder, k, player_command(s["player"], plus), player_command(s["player"], minus))
        state["theta"] = step(theta, delta, result, tuned, k, sched_pairs, stability)
        state["history"].append({"k": k, "result": result, "theta": state["theta"]})
        save(args.run, state)
        print("pair %d/%d  result %+d  games %d  %s" % (k, args.pairs, result, 2 * k, "  ".join(
            "%s=%.6g" % (n, v) for n, v in state["theta"].items())), flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except RuntimeError as e:
        sys.exit("tune: %s" % e)
