#!/usr/bin/env python3
"""The match viewer in a real browser. Plays a 64-game match (drawbot against rulebot, one
end, two games at once) and a pair of two-end games from a book entry into the build
folder, opens their match.html in headless Chromium (1280 x 1000) and checks the DOM after
the page's script has run: a late game's shot opens with the house in the first screen and
the record's stones drawn; the scoreboards show the record's end scores, the end in play
without its score before its last stone; the game picker moves by keyboard; O shows the
pair's other game; changing the address's fragment moves there; autoplay moves on; a book
game's start shows the book's stones and its made-up end; stepping with the arrow key
reaches the game's last position; the page caught no script error. A short match of
Pebbleton against rulebot keeps Pebbleton's analysis files where the record lists them,
and its page draws, for a searched shot, the candidates' marks and table and the
win-probability graph with the log's values; the drawbot-rulebot page, without analysis,
has none of them. A record of thousands
of generated games (copies of the played ones, not played) is turned into a page with
`referee view` and opened; its time is printed, with a limit meant only to catch a page
that hangs. Exits 77 (skipped) when Chromium is not installed."""
import argparse
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
WINDOW = (1280, 1000)


class Dom(html.parser.HTMLParser):
    """Collects the drawn stones of the house view, the scoreboard and picker cells, the
    status line, the body's data attributes and the errors."""

    def __init__(self):
        super().__init__()
        self.stones = []      # (stone, x, y) in the house view
        self.cells = {}       # (end, colour) -> text, in the shown game's scoreboard
        self.book_ends = set()
        self.finals = {}      # game -> "black:white" in the picker
        self.body = {}
        self.errors = ''
        self.where = ''
        self.marks = []       # candidates on the sheet: dicts of their data attributes
        self.candidates = []  # rows of the candidates' table
        self.points = []      # the win-probability graph's points
        self.graph = False
        self.turns = []       # the shot numbers the "where the game turned" list links to
        self._stack = []      # open elements that matter: (kind, data, tag)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = (a.get('class') or '').split()
        if tag == 'body':
            self.body = a
        if tag == 'svg' and a.get('id') == 'house':
            self._stack.append(('house', None, tag))
        elif tag == 'table' and a.get('id') == 'board':
            self._stack.append(('board', None, tag))
        elif tag == 'td' and 'end-score' in cls and self._inside('board'):
            key = (int(a['data-end']), a['data-colour'])
            self.cells[key] = ''
            if 'book' in cls:
                self.book_ends.add(key[0])
            self._stack.append(('cell', key, tag))
        elif tag == 'tr' and 'game' in cls and a.get('data-game'):
            self._stack.append(('row', int(a['data-game']), tag))
        elif tag == 'td' and 'final' in cls and self._inside('row'):
            game = [d for k, d, _ in self._stack if k == 'row'][-1]
            self.finals[game] = ''
            self._stack.append(('final', game, tag))
        elif tag == 'pre' and a.get('id') == 'errors':
            self._stack.append(('errors', None, tag))
        elif tag == 'div' and a.get('id') == 'where':
            self._stack.append(('where', None, tag))
        elif tag == 'g' and 'cand-mark' in cls:
            self.marks.append(a)
        elif tag == 'tr' and 'candidate' in cls:
            self.candidates.append(a)
        elif tag == 'circle' and 'wp-point' in cls:
            self.points.append(a)
        elif tag == 'svg' and a.get('id') == 'wp-graph':
            self.graph = True
        elif tag == 'a' and a.get('data-shot') and self._inside('turns'):
            self.turns.append(int(a['data-shot']))
        elif tag == 'ol' and a.get('id') == 'turns':
            self._stack.append(('turns', None, tag))
        elif tag == 'g' and 'stone' in cls and self._inside('house'):
            self.stones.append((int(a['data-stone']), float(a['data-x']), float(a['data-y'])))

    def handle_endtag(self, tag):
        if self._stack and self._stack[-1][2] == tag:
            self._stack.pop()

    def handle_data(self, data):
        if not self._stack:
            return
        kind, key, _ = self._stack[-1]
        if kind == 'cell':
            self.cells[key] += data
        elif kind == 'final':
            self.finals[key] += data
        elif kind == 'errors':
            self.errors += data
        elif kind == 'where':
            self.where += data

    def _inside(self, kind):
        return any(k == kind for k, _, _ in self._stack)


def chromium_command(chromium, profile, budget_ms):
    return [chromium, '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--no-first-run', '--hide-scrollbars',
            '--user-data-dir=' + profile, '--window-size=%d,%d' % WINDOW, '--virtual-time-budget=%d' % budget_ms]


def dump_dom(chromium, page, fragment, budget_ms=3000, script=None):
    """The DOM of the page opened at the fragment, with `script` appended to a copy of it."""
    if script:
        with open(page) as f:
            text = f.read()
        page = page[:-5] + '-scripted.html'
        with open(page, 'w') as f:
            f.write(text.replace('</body>', '<script>' + script + '</script>\n</body>'))
    with tempfile.TemporaryDirectory() as profile:
        cmd = chromium_command(chromium, profile, budget_ms) + ['--dump-dom', 'file://' + os.path.abspath(page) + fragment]
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        sys.exit('chromium failed (%d): %s' % (out.returncode, out.stderr[-2000:]))
    dom = Dom()
    dom.feed(out.stdout)
    return dom


def play(build, out, games, ends, extra, players=None):
    players = players or [os.path.join(build, 'drawbot'), os.path.join(build, 'rulebot')]
    subprocess.run([os.path.join(build, 'referee'), '--force', '--quiet', '--games', str(games), '--ends', str(ends),
                    '--time-ms', '60000', '--seed', '3', '--jobs', '2', '--out', out] + extra + players,
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(out, 'record.jsonl')) as f:
        return [json.loads(line) for line in f]


def stones_of(shot):
    return sorted((k, p[0], p[1]) for k, p in enumerate(shot['positions']) if p != [0, 0])


def same_stones(got, want):
    # The page carries positions to 0.1 mm.
    return len(got) == len(want) and all(g[0] == w[0] and abs(g[1] - w[1]) < 6e-5 and abs(g[2] - w[2]) < 6e-5
                                         for g, w in zip(sorted(got), want))


# Appended to a copy of the page: presses a key `count` times on an element, a little apart.
PRESSES = """
let presses = 0;
function press() {
  if (presses++ >= %d) return;
  const target = %s;
  if (target.focus) target.focus();
  target.dispatchEvent(new KeyboardEvent('keydown', { key: '%s', bubbles: true }));
  setTimeout(press, %d);
}
setTimeout(press, 10);
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    args = ap.parse_args()
    chromium = shutil.which('chromium') or shutil.which('chromium-browser')
    if not chromium:
        print('chromium is not installed: skipped (scripts/install-deps installs it)')
        return SKIP
    build = args.build
    failures = []

    def check(dom, where, game=None, shot=None):
        if dom.body.get('data-ready') != '1':
            failures.append(where + ': the page script did not finish')
        if dom.errors.strip():
            failures.append(where + ': script error: ' + dom.errors.strip())
        if game is not None and (dom.body.get('data-game') != str(game) or dom.body.get('data-shot') != str(shot)):
            failures.append('%s: shows game %s shot %s, not game %d shot %d' %
                            (where, dom.body.get('data-game'), dom.body.get('data-shot'), game, shot))

    # ---- a 64-game match --------------------------------------------------------------
    out = os.path.join(build, 'viewer-test')
    record = play(build, out, 64, 1, [])
    page = os.path.join(out, 'match.html')
    ends = {(l['game'], l['end']): l for l in record if l['type'] == 'end'}
    results = {l['game']: l for l in record if l['type'] == 'game'}
    shots = {}
    for l in record:
        if l['type'] == 'shot':
            shots.setdefault(l['game'], []).append(l)
    pages = 0

    # A late game at a shot in the middle of its end, at its last shot, and another game.
    game = 60
    for n in (10, len(shots[game])):
        where = '#game=%d&shot=%d' % (game, n)
        dom = dump_dom(chromium, page, where)
        pages += 1
        check(dom, where, game, n)
        layout = json.loads(dom.body.get('data-layout', '{}'))
        left, top, right, bottom = layout.get('house', [0, 0, 0, 1e9])
        width, height = layout.get('window', [0, 0])
        if not (0 <= top and bottom <= height and 0 <= left and right <= width and bottom - top > 300) or \
                layout.get('scroll') != [0, 0]:
            failures.append('%s: the house is not in the first screen: %s' % (where, layout))
        if not same_stones(dom.stones, stones_of(shots[game][n - 1])):
            failures.append('%s: stones drawn %s, record %s' % (where, sorted(dom.stones), stones_of(shots[game][n - 1])))
        over = n == len(shots[game])
        for colour in ('black', 'white'):
            want = str(ends[(game, 1)]['score'][colour]) if over else ''
            if dom.cells.get((1, colour)) != want:
                failures.append('%s: end 1 %s shows %r, not %r' % (where, colour, dom.cells.get((1, colour)), want))
        for g, r in results.items():
            want = '%d:%d' % (r['score']['black'], r['score']['white'])
            if dom.finals.get(g) != want:
                failures.append('%s: the picker shows game %d as %r, record %s' % (where, g, dom.finals.get(g), want))
        # Neither player kept an analysis: the page is as it was without one.
        if dom.marks or dom.candidates or dom.points or dom.graph:
            failures.append('%s: analysis drawn for players that kept none' % where)

    # The keyboard picker: down twice from game 60's row, then up once.
    script = PRESSES % (3, "document.getElementById('game-row-' + document.body.dataset.game)",
                        "' + (presses <= 2 ? 'ArrowDown' : 'ArrowUp') + '", 100)
    dom = dump_dom(chromium, page, '#game=60&shot=5', script=script)
    pages += 1
    check(dom, 'the picker', 61, 0)
    # O: the other game of the pair at the same shot.
    dom = dump_dom(chromium, page, '#game=60&shot=5', script=PRESSES % (1, 'document', 'o', 100))
    pages += 1
    check(dom, 'the pair key', 59, 5)
    if not same_stones(dom.stones, stones_of(shots[59][4])):
        failures.append('the pair key: stones drawn %s, record %s' % (sorted(dom.stones), stones_of(shots[59][4])))
    # A new fragment on the open page.
    dom = dump_dom(chromium, page, '#game=60&shot=5',
                   script="setTimeout(() => { location.hash = '#game=7&shot=3'; }, 50);")
    pages += 1
    check(dom, 'a new fragment', 7, 3)

    # Autoplay (space) from the start of game 5: a few shots in 8 s at the simulated speed.
    dom = dump_dom(chromium, page, '#game=5&shot=0', budget_ms=8000, script=PRESSES % (1, 'document', ' ', 100))
    pages += 1
    check(dom, 'autoplay')
    if dom.body.get('data-game') != '5' or not 2 <= int(dom.body.get('data-shot', '0')) < len(shots[5]):
        failures.append('autoplay: at game %s shot %s after 8 s' % (dom.body.get('data-game'), dom.body.get('data-shot')))

    # Stepping with the arrow key from the start of game 1 to its last shot, animating each.
    n = len(shots[1])
    dom = dump_dom(chromium, page, '#game=1&shot=0', budget_ms=150 * n + 10000,
                   script=PRESSES % (n, 'document', 'ArrowRight', 150))
    pages += 1
    check(dom, 'stepping', 1, n)
    if not same_stones(dom.stones, stones_of(shots[1][-1])):
        failures.append('stepping to shot %d: stones drawn %s, record %s' % (n, sorted(dom.stones), stones_of(shots[1][-1])))

    # ---- a book game: stones placed in its first end played, one made-up end ----------
    book_out = os.path.join(build, 'viewer-test-book')
    os.makedirs(book_out, exist_ok=True)
    book = os.path.join(build, 'viewer-test-book.txt')
    with open(book, 'w') as f:
        f.write('2 2 1 white 2.375,8.2 - 2.2,5.1\n')
    book_record = play(build, book_out, 2, 2, ['--book', book])
    first = [l for l in book_record if l['type'] == 'shot' and l['game'] == 1][0]
    placed = [(k, p[0], p[1]) for k, p in enumerate(first['positions'][:first['shot']]) if p != [0, 0]]
    # The stones the first shot moved start where the book put them.
    for p in first['path']['stones']:
        if p['stone'] < first['shot']:
            placed = [(k, x, y) if k != p['stone'] else (k, p['xy'][0][0], p['xy'][0][1]) for k, x, y in placed]
    dom = dump_dom(chromium, os.path.join(book_out, 'match.html'), '#game=1&shot=0')
    pages += 1
    check(dom, 'the book game', 1, 0)
    want = sorted((k, 2.375, 8.2) if k == 0 else (k, 2.2, 5.1) for k, _, _ in placed)
    if [k for k, _, _ in want] != [0, 2] or not all(abs(g[1] - w[1]) < 0.002 and abs(g[2] - w[2]) < 0.002 and g[0] == w[0]
                                                   for g, w in zip(sorted(dom.stones), want)) or len(dom.stones) != 2:
        failures.append('the book game: stones drawn %s, the book placed %s' % (sorted(dom.stones), want))
    if dom.book_ends != {1}:
        failures.append('the book game: made-up ends %s, not end 1' % sorted(dom.book_ends))
    if 'book' not in dom.where:
        failures.append('the book game: the status line does not name the book: %r' % dom.where)

    # ---- Pebbleton against rulebot, with Pebbleton's analysis -------------------------
    an_out = os.path.join(build, 'viewer-test-analysis')
    pebbleton = os.path.join(build, 'pebbleton') + ' --threads 1 --seed 1 --nodes 400'
    an_record = play(build, an_out, 2, 2, [], [pebbleton, os.path.join(build, 'rulebot')])
    logs = {}
    for line in an_record:
        if line['type'] != 'game':
            continue
        mine, theirs = line['players']
        if theirs.get('analysis') is not None or not mine.get('analysis'):
            failures.append('game %d: analysis listed %s' % (line['game'], line['players']))
            continue
        path = os.path.join(an_out, mine['analysis']['file'])
        if not os.path.exists(path) or os.path.getsize(path) != mine['analysis']['bytes']:
            failures.append('game %d: %s is not where the record says, or not as long' % (line['game'], path))
            continue
        with open(path) as f:
            logs[line['game']] = {(l['end'], l['shot']): l for l in map(json.loads, f)}
    an_shots = [l for l in an_record if l['type'] == 'shot' and l['game'] == 1]
    log = logs.get(1, {})
    # The first searched shot of Pebbleton (black in game 1) with candidates.
    chosen = [n for n, l in enumerate(an_shots, 1) if l['player'] == 1 and
              log.get((l['end'] - 1, l['shot']), {}).get('source') == 'search' and
              log[(l['end'] - 1, l['shot'])]['candidates']]
    if not chosen:
        failures.append('the analysis match: no searched shot of Pebbleton with candidates in game 1')
    else:
        n = chosen[0]
        shot = an_shots[n - 1]
        line = log[(shot['end'] - 1, shot['shot'])]
        where = 'the analysis page #game=1&shot=%d' % n
        dom = dump_dom(chromium, os.path.join(an_out, 'match.html'), '#game=1&shot=%d' % n)
        pages += 1
        check(dom, where, 1, n)
        close = lambda got, want, tol: (want is None and got == '') or (want is not None and got != '' and abs(float(got) - want) <= tol)
        rows = {int(r['data-rank']): r for r in dom.candidates}
        marks = {int(m['data-rank']): m for m in dom.marks}
        if len(rows) != len(line['candidates']) or not marks:
            failures.append('%s: %d candidate rows and %d marks for %d candidates' %
                            (where, len(rows), len(marks), len(line['candidates'])))
        for k, c in enumerate(line['candidates'], 1):
            for shown in (rows.get(k), marks.get(k)):
                if shown is None:
                    continue
                if not close(shown['data-wp'], c['win_probability'], 6e-5) or not close(shown['data-visits'], c['visits'], 0.051):
                    failures.append('%s: candidate %d shows %s, the log %s' % (where, k, shown, c))
        for m in dom.marks:
            if not (0 <= float(m['data-x']) <= 4.75 and 0 <= float(m['data-y']) <= 41.28):
                failures.append('%s: a rest point off the sheet: %s' % (where, m))
        # The graph: one point per request of the game with a win probability, black's.
        want = {}
        for k, l in enumerate(an_shots, 1):
            a = log.get((l['end'] - 1, l['shot']))
            if l['player'] == 1 and a and a['chosen']['win_probability'] is not None:
                want[k] = a['chosen']['win_probability']
        got = {int(p['data-shot']): float(p['data-black']) for p in dom.points}
        if not dom.graph or set(got) != set(want) or any(abs(got[k] - want[k]) > 6e-5 for k in want):
            failures.append('%s: the graph shows %s, the log %s' % (where, got, want))
        if any(not 1 <= t <= len(an_shots) for t in dom.turns):
            failures.append('%s: a turning point links outside the game: %s' % (where, dom.turns))
        with open(os.path.join(an_out, 'match.html')) as f:
            an_page = f.read()
        print('analysis page: 2 two-end games of Pebbleton against rulebot, %d bytes' % len(an_page))

    # ---- a large record: thousands of games, written rather than played ----------------
    big = os.path.join(build, 'viewer-test-large')
    os.makedirs(big, exist_ok=True)
    copies = 32  # 64 games, copied: 2,048 games
    with open(os.path.join(big, 'record.jsonl'), 'w') as f:
        header = dict(record[0], games=64 * copies, pairs=32 * copies)
        f.write(json.dumps(header) + '\n')
        for c in range(copies):
            for l in record[1:]:
                if l['type'] in ('shot', 'end', 'game'):
                    f.write(json.dumps(dict(l, game=l['game'] + 64 * c, pair=l['pair'] + 32 * c)) + '\n')
    subprocess.run([os.path.join(build, 'referee'), 'view', big], check=True, stdout=subprocess.DEVNULL, timeout=300)
    large = os.path.join(big, 'match.html')
    # Before the DOM is written out, the games' shot elements leave it (the page holds them
    # already): Chromium takes far longer to write 20 MB of DOM than the page to open.
    start = time.monotonic()
    dom = dump_dom(chromium, large, '#game=300&shot=4',
                   script="setTimeout(() => document.querySelectorAll('script.shots').forEach(s => s.remove()), 500);")
    seconds = time.monotonic() - start
    pages += 1
    check(dom, 'the large record', 300, 4)
    if len(dom.finals) != 64 * copies:
        failures.append('the large record: the picker lists %d games, not %d' % (len(dom.finals), 64 * copies))
    ready = int(dom.body.get('data-ready-ms', '0')) / 1000
    if ready > 60:
        failures.append('the large record: the page took %.0f s to be ready' % ready)
    with open('/proc/loadavg') as f:
        load = f.read().split()[0]
    print('large record: %d games, record %d bytes, page %d bytes; the page was ready %.1f s after it started '
          'loading, Chromium ran %.1f s (load %s)' %
          (64 * copies, os.path.getsize(os.path.join(big, 'record.jsonl')), os.path.getsize(large), ready, seconds, load))

    for f in failures:
        print('FAIL', f)
    print('%d pages checked, 64-game page %d bytes, %d failures' % (pages, os.path.getsize(page), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
