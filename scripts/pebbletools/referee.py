"""Running the local referee from a command and logging the machine's load beside each
run: a run's folder gets load.txt (`start`/`finish` lines with the 1, 5 and 15 minute
load averages, and the gauntlet's `others` lines) and referee.txt (what the referee
printed)."""
import datetime
import os
import resource
import subprocess
import sys
import time

LOAD_FILE = "load.txt"


def shell_quote(cmd):
    """The command as one line to paste into a shell (words with spaces, or empty, quoted)."""
    return " ".join('"%s"' % c if (" " in c or not c) else c for c in cmd)


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def load_averages(loadavg="/proc/loadavg"):
    """The 1, 5 and 15 minute load averages as the kernel writes them ("0.52 0.61 0.70")."""
    with open(loadavg) as f:
        return " ".join(f.read().split()[:3])


def log_load(folder, event, loadavg="/proc/loadavg"):
    """Appends `event <UTC time> <1, 5 and 15 minute load>` to the folder's load.txt."""
    figures = load_averages(loadavg)
    with open(os.path.join(folder, LOAD_FILE), "a") as f:
        f.write("%s %s %s\n" % (event, utc_now(), figures))


def read_loads(folder):
    """The start/finish lines of the folder's load.txt (written by log_load or by hand),
    as dicts of event, time and the three load averages; lines that do not read are
    passed over, and a folder without the file has none."""
    loads = []
    try:
        with open(os.path.join(folder, LOAD_FILE)) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 5 and parts[0] in ("start", "finish"):
                    try:
                        loads.append({"event": parts[0], "time": parts[1], "load": [float(x) for x in parts[2:5]]})
                    except ValueError:
                        pass
    except OSError:
        pass
    return loads


def cpu_seconds_all(stat="/proc/stat"):
    """CPU seconds every process on the machine has used since boot (/proc/stat's first
    line: user, nice, system, irq, softirq, steal), or None where there is no /proc."""
    try:
        with open(stat) as f:
            fields = f.readline().split()
        ticks = [int(v) for v in fields[1:9]]
    except (OSError, ValueError):
        return None
    if fields[0] != "cpu" or len(ticks) < 8:
        return None
    return (ticks[0] + ticks[1] + ticks[2] + ticks[5] + ticks[6] + ticks[7]) / os.sysconf("SC_CLK_TCK")


def cpu_seconds_own():
    """CPU seconds of this process's finished children: the referee and, as it waits for
    them, its players."""
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def usage_now():
    """(monotonic time, the machine's CPU seconds, this process's children's) for log_others."""
    return time.monotonic(), cpu_seconds_all(), cpu_seconds_own()


def log_others(folder, before, after):
    """Appends how many cores other processes kept busy on average during a referee run:
    the machine's CPU time less this process's children's, over the wall time. The load
    averages cannot tell this: they count the players' own search threads."""
    (t0, all0, own0), (t1, all1, own1) = before, after
    if all0 is None or all1 is None or t1 <= t0:
        return
    cores = max(0.0, (all1 - all0) - (own1 - own0)) / (t1 - t0)
    with open(os.path.join(folder, LOAD_FILE), "a") as f:
        f.write("others %s %.3f %.1f\n" % (utc_now(), cores, t1 - t0))


def read_others(folder):
    """The 'others' lines of a folder's load.txt: (UTC, cores busy with other work, wall s)."""
    found = []
    try:
        with open(os.path.join(folder, LOAD_FILE)) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 4 and parts[0] == "others":
                    try:
                        found.append((parts[1], float(parts[2]), float(parts[3])))
                    except ValueError:
                        pass
    except OSError:
        pass
    return found


def run_logged(cmd, folder, name, others=False):
    """Runs a referee command line with its output in the folder's referee.txt, the load
    logged before and after (and with others, the cores other work kept busy), then echoes
    that output; prints the command first, so that a run can be repeated by hand. Returns
    the referee's exit status."""
    print("== %s: %s" % (name, shell_quote(cmd)), flush=True)
    log_load(folder, "start")
    before = usage_now() if others else None
    with open(os.path.join(folder, "referee.txt"), "w") as out:
        rc = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT).returncode
    if others:
        log_others(folder, before, usage_now())
    log_load(folder, "finish")
    with open(os.path.join(folder, "referee.txt")) as f:
        sys.stdout.write(f.read())
    return rc
