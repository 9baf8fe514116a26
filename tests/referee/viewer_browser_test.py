#!/usr/bin/env python3
"""The match viewer in a real browser: plays a short match (drawbot against rulebot, one
pair of one-end games) into the build folder, opens its match.html in headless Chromium
at a few shots, and checks the DOM after the page's script has run: the scoreboards show
the record's end scores, the stones drawn are the record's positions after that shot,
and the page caught no script error. Exits 77 (skipped) when Chromium is not installed."""
import argparse
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


class Dom(html.parser.HTMLParser):
    """Collects the drawn stones of the house view, the scoreboard cells and the errors."""

    def __init__(self):
        super().__init__()
        self.stones = []      # (stone, x, y) in the house view
        self.cells = []       # (game, end, colour, text)
        self.errors = ''
        self.ready = False
        self._stack = []      # open elements that matter: ('house'|'board'|'cell'|'errors', data)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'body' and a.get('data-ready') == '1':
            self.ready = True
        if tag == 'svg' and a.get('id') == 'house':
            self._stack.append(('house', None, tag))
        elif tag == 'table' and a.get('id', '').startswith('scoreboard-'):
            self._stack.append(('board', int(a['id'].split('-')[1]), tag))
        elif tag == 'td' and 'end-score' in a.get('class', '').split() and self._inside('board'):
            game = [d for k, d, _ in self._stack if k == 'board'][-1]
            self.cells.append([game, int(a['data-end']), a['data-colour'], ''])
            self._stack.append(('cell', None, tag))
        elif tag == 'pre' and a.get('id') == 'errors':
            self._stack.append(('errors', None, tag))
        elif tag == 'g' and 'stone' in a.get('class', '').split() and self._inside('house'):
            self.stones.append((int(a['data-stone']), float(a['data-x']), float(a['data-y'])))

    def handle_endtag(self, tag):
        if self._stack and self._stack[-1][2] == tag:
            self._stack.pop()

    def handle_data(self, data):
        if self._stack and self._stack[-1][0] == 'cell':
            self.cells[-1][3] += data
        elif self._stack and self._stack[-1][0] == 'errors':
            self.errors += data

    def _inside(self, kind):
        return any(k == kind for k, _, _ in self._stack)


# Appended to a copy of the page: presses the right arrow `count` times, a little apart,
# as a viewer stepping through the shots does (each press starts the next animation).
STEPPER = """<script>
let presses = 0;
function press() {
  if (presses++ >= %d) return;
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
  setTimeout(press, 150);
}
setTimeout(press, 10);
</script>
</body>"""


def dump_dom(chromium, page, fragment, budget_ms=5000):
    with tempfile.TemporaryDirectory() as profile:
        cmd = [chromium, '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--no-first-run', '--user-data-dir=' + profile,
               '--virtual-time-budget=%d' % budget_ms, '--dump-dom', 'file://' + os.path.abspath(page) + fragment]
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit('chromium failed (%d): %s' % (out.returncode, out.stderr[-2000:]))
    dom = Dom()
    dom.feed(out.stdout)
    return dom


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    args = ap.parse_args()
    chromium = shutil.which('chromium') or shutil.which('chromium-browser')
    if not chromium:
        print('chromium is not installed: skipped (scripts/install-deps installs it)')
        return SKIP
    build = args.build
    out = os.path.join(build, 'viewer-test')
    subprocess.run([os.path.join(build, 'referee'), '--force', '--quiet', '--games', '2', '--ends', '1',
                    '--time-ms', '60000', '--seed', '3', '--out', out,
                    os.path.join(build, 'drawbot'), os.path.join(build, 'rulebot')],
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(out, 'record.jsonl')) as f:
        record = [json.loads(line) for line in f]
    page = os.path.join(out, 'match.html')
    failures = []

    ends = {(l['game'], l['end']): l for l in record if l['type'] == 'end'}
    shots = {}
    for l in record:
        if l['type'] == 'shot':
            shots.setdefault(l['game'], []).append(l)

    # A position early in the end, the fullest one (most stones in play) and the last,
    # in both games; shot numbers count from 1 in the game, as the page's address does.
    cases = []
    for game, lst in sorted(shots.items()):
        in_play = [sum(1 for p in s['positions'] if p != [0, 0]) for s in lst]
        for n in sorted({3, max(range(len(lst)), key=lambda k: in_play[k]) + 1, len(lst)}):
            cases.append((game, n))

    for query in ('#game=%d&shot=%d', '?game=%d&shot=%d'):
        for game, n in cases[:2] if query[0] == '?' else cases:
            dom = dump_dom(chromium, page, query % (game, n))
            where = query % (game, n)
            if not dom.ready:
                failures.append(where + ': the page script did not finish')
            if dom.errors.strip():
                failures.append(where + ': script error: ' + dom.errors.strip())
            want = sorted((k, p[0], p[1]) for k, p in enumerate(shots[game][n - 1]['positions']) if p != [0, 0])
            got = sorted(dom.stones)
            if len(got) != len(want) or any(g[0] != w[0] or abs(g[1] - w[1]) > 1e-9 or abs(g[2] - w[2]) > 1e-9
                                            for g, w in zip(got, want)):
                failures.append('%s: stones drawn %s, record %s' % (where, got, want))
            cells = {(g, e, c): t.strip() for g, e, c, t in dom.cells}
            for (g, e), line in ends.items():
                for colour in ('black', 'white'):
                    shown = cells.get((g, e, colour))
                    if shown != str(line['score'][colour]):
                        failures.append('%s: game %d end %d %s shows %r, record %d' %
                                        (where, g, e, colour, shown, line['score'][colour]))

    # Stepping with the arrow key from the start of game 1 to its last shot, animating each.
    game, n = 1, len(shots[1])
    with open(page) as f:
        text = f.read()
    stepped = os.path.join(out, 'stepped.html')
    with open(stepped, 'w') as f:
        f.write(text.replace('</body>', STEPPER % n))
    dom = dump_dom(chromium, stepped, '#game=1&shot=0', budget_ms=150 * n + 10000)
    if dom.errors.strip():
        failures.append('stepping: script error: ' + dom.errors.strip())
    want = sorted((k, p[0], p[1]) for k, p in enumerate(shots[game][n - 1]['positions']) if p != [0, 0])
    if sorted(dom.stones) != want:
        failures.append('stepping to shot %d: stones drawn %s, record %s' % (n, sorted(dom.stones), want))

    for f in failures:
        print('FAIL', f)
    print('%d pages checked, page %d bytes, %d failures' % (len(cases) + 3, os.path.getsize(page), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
