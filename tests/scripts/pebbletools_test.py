#!/usr/bin/env python3
"""The tools' shared helpers: reading a referee record (cut lines, a resumed match, a
folder or a file, the records under a folder), the load log and the referee runner
around a stand-in referee, and the plots' files (the same figure writes the same SVG,
its text kept as text; skipped without matplotlib)."""
import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from pebbletools import plots, records, referee  # noqa: E402

MATCH = json.dumps({"type": "match", "games": 2})
GAME = json.dumps({"type": "game", "game": 1})
TOTALS = json.dumps({"type": "totals", "games": 2})


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


class RecordReading(unittest.TestCase):
    def test_lines_pass_over_or_stop_at_a_cut_line(self):
        cases = [
            ("whole", [MATCH, GAME, TOTALS], False, ["match", "game", "totals"]),
            ("cut last line", [MATCH, GAME, '{"type": "ga'], False, ["match", "game"]),
            ("cut, then resumed", [MATCH, '{"type": "ga', GAME], False, ["match", "game"]),
            ("cut, then resumed, read up to it", [MATCH, '{"type": "ga', GAME], True, ["match"]),
            ("not an object", [MATCH, "[1, 2]", "7", GAME], False, ["match", "game"]),
            ("empty", [], False, []),
        ]
        with tempfile.TemporaryDirectory() as d:
            for name, text, stop, kinds in cases:
                with self.subTest(name):
                    path = write(os.path.join(d, name, records.RECORD), "".join(t + "\n" for t in text))
                    for where in (path, os.path.dirname(path)):  # the file or its folder
                        got = [j["type"] for j in records.lines(where, stop_at_cut=stop)]
                        self.assertEqual(got, kinds, where)

    def test_header_and_totals(self):
        header, totals = json.loads(MATCH), json.loads(TOTALS)
        cases = [
            ("finished", [MATCH, GAME, TOTALS], header, totals),
            ("still running", [MATCH, GAME], header, None),
            ("resumed after its totals", [MATCH, GAME, TOTALS, GAME], header, None),
            ("two match lines: the first", [MATCH, json.dumps({"type": "match", "games": 9}), TOTALS], header, totals),
            ("no header", [GAME, TOTALS], None, totals),
        ]
        with tempfile.TemporaryDirectory() as d:
            for name, text, want_header, want_totals in cases:
                with self.subTest(name):
                    folder = os.path.dirname(write(os.path.join(d, name, records.RECORD),
                                                   "".join(t + "\n" for t in text)))
                    self.assertTrue(records.has_record(folder))
                    self.assertEqual(records.header_and_totals(folder), (want_header, want_totals))
            self.assertFalse(records.has_record(d))

    def test_records_under_a_folder_in_order_or_a_file_itself(self):
        with tempfile.TemporaryDirectory() as d:
            for sub in ("b", "a/shard-2-of-2", "a/shard-1-of-2", "a"):
                write(os.path.join(d, sub, records.RECORD), MATCH + "\n")
            write(os.path.join(d, "c", "other.jsonl"), MATCH + "\n")
            want = [os.path.join(d, sub, records.RECORD) for sub in ("a", "a/shard-1-of-2", "a/shard-2-of-2", "b")]
            self.assertEqual(records.records_under(d), want)
            self.assertEqual(records.records_under(want[3]), [want[3]])
            self.assertEqual(records.records_under(os.path.join(d, "c")), [])


class RefereeRunner(unittest.TestCase):
    def test_shell_quote(self):
        cases = [
            (["referee", "a", "b"], "referee a b"),
            (["referee", "/b/pebbleton --threads 1", "/b/drawbot"], 'referee "/b/pebbleton --threads 1" /b/drawbot'),
            (["x", ""], 'x ""'),
        ]
        for cmd, line in cases:
            self.assertEqual(referee.shell_quote(cmd), line)

    def test_the_load_log_reads_back_and_passes_over_other_lines(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(referee.read_loads(d), [])  # no load.txt
            fake = write(os.path.join(d, "loadavg"), "1.50 0.75 0.25 2/100 999\n")
            referee.log_load(d, "start", loadavg=fake)
            with open(os.path.join(d, referee.LOAD_FILE), "a") as f:
                f.write("finish 2026-01-01T00:00:00Z 2 x 1\n"   # not a number
                        "finish 2026-01-01T00:00:00Z 2 1\n"     # too short
                        "paused 2026-01-01T00:00:00Z 2 1 1\n"   # not an event of ours
                        "others 2026-01-01T00:00:00Z 0.500 12.0\n"
                        "others 2026-01-01T00:00:00Z many 12.0\n"
                        "finish 2026-01-01T00:01:00Z 3 2 1\n")
            loads = referee.read_loads(d)
            self.assertEqual([(l["event"], l["load"]) for l in loads],
                             [("start", [1.5, 0.75, 0.25]), ("finish", [3.0, 2.0, 1.0])])
            self.assertRegex(loads[0]["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            self.assertEqual(referee.read_others(d), [("2026-01-01T00:00:00Z", 0.5, 12.0)])

    def test_a_run_logs_the_load_around_it_and_echoes_the_referee(self):
        script = "import sys; print('2 games played'); sys.stderr.write('warned\\n'); sys.exit(%d)"
        for status, others in ((0, False), (3, True)):
            with self.subTest(status=status), tempfile.TemporaryDirectory() as d:
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    rc = referee.run_logged([sys.executable, "-c", script % status], d, "pair-1", others=others)
                self.assertEqual(rc, status)
                with open(os.path.join(d, "referee.txt")) as f:
                    self.assertEqual(sorted(f.read().splitlines()), ["2 games played", "warned"])
                self.assertTrue(out.getvalue().startswith("== pair-1: %s -c " % sys.executable))
                self.assertIn("2 games played", out.getvalue())
                self.assertEqual([l["event"] for l in referee.read_loads(d)], ["start", "finish"])
                self.assertEqual(len(referee.read_others(d)), 1 if others and os.path.exists("/proc/stat") else 0)


@unittest.skipIf(plots.pyplot() is None, plots.NO_MATPLOTLIB)
class Plots(unittest.TestCase):
    def draw(self, path, lo, hi):
        plt = plots.pyplot()
        fig, ax = plt.subplots()
        ax.set_ylim(0, 1)
        ax.set_title("a label to find")
        plots.interval(ax, 0, lo, hi, (0, 1))
        arrows = len(ax.texts)
        plots.save(plt, fig, path)
        return arrows

    def test_the_same_figure_writes_the_same_svg_with_its_text(self):
        with tempfile.TemporaryDirectory() as d:
            a, b = os.path.join(d, "a.svg"), os.path.join(d, "b.svg")
            self.draw(a, 0.2, 0.8)
            self.draw(b, 0.2, 0.8)
            with open(a) as f, open(b) as g:
                text = f.read()
                self.assertEqual(text, g.read())
            self.assertIn("a label to find", text)
            self.assertNotIn("<dc:date>", text)

    def test_an_open_side_of_an_interval_is_an_arrow(self):
        with tempfile.TemporaryDirectory() as d:
            for lo, hi, arrows in ((0.2, 0.8, 0), (None, 0.8, 1), (0.2, None, 1), (None, None, 2)):
                self.assertEqual(self.draw(os.path.join(d, "p.svg"), lo, hi), arrows, (lo, hi))


if __name__ == "__main__":
    unittest.main()
