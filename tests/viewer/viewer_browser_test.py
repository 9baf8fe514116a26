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
has none of them; the candidates stand over the position they were weighed on, inside
the sheet, the chosen shot's ring in no colour of the house, and the graph ends at the
result. Keys with a button or a menu focused, a path drawn as far as the stone has
come, a bad pairs filter named, two players of one program told apart, the Elo interval
shaded and no LLR chart without a sequential test, and the page at a phone's (one
column, no wider than the screen) and a laptop's size. A record of thousands
of generated games (copies of the played ones, not played) is turned into a page with
`referee view` and opened (and `--games` writes a page of its own); its time is printed, with a limit meant only to catch a page
that hangs. Exits 77 (skipped) when Chromium is not installed."""
import argparse
import html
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
        self.results = []     # the graph's result points
        self.texts = {}       # id or class -> text, for title, h1, .stats, #filter-count, #where
        self.ring_strokes = []  # the strokes of the chosen shot's ring
        self.bands = 0        # shaded intervals in the charts
        self.charts = 0       # the charts' pictures
        self.estimates = []   # the end's stone buttons that carry their thrower's estimates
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
        elif tag == 'button' and 'data-before' in a:
            self.estimates.append(a)
        elif tag == 'tr' and 'candidate' in cls:
            self.candidates.append(a)
        elif tag == 'circle' and 'wp-point' in cls:
            self.points.append(a)
        elif tag == 'rect' and 'wp-result' in cls:
            self.results.append(a)
        elif tag == 'g' and 'chosen-mark' in cls:
            self._stack.append(('chosen', None, tag))
        elif tag == 'circle' and self._inside('chosen'):
            self.ring_strokes.append(a.get('stroke'))
        elif tag == 'polygon' and 'band' in cls:
            self.bands += 1
        elif tag == 'svg' and (a.get('aria-label') or '').startswith(('P1 Elo after', 'log-likelihood ratio after')):
            self.charts += 1
        elif tag in ('title', 'h1', 'span') or (tag == 'div' and 'stats' in cls):
            key = 'stats' if 'stats' in cls else a.get('id') or tag
            # The page's title only, not a picture's.
            if key in ('title', 'h1', 'stats', 'filter-count') and not (key == 'title' and 'title' in self.texts):
                self.texts[key] = ''
                self._stack.append(('text', key, tag))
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
        elif kind == 'text':
            self.texts[key] += data

    def _inside(self, kind):
        return any(k == kind for k, _, _ in self._stack)


def chromium_command(chromium, profile, budget_ms, window=WINDOW):
    return [chromium, '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--no-first-run', '--hide-scrollbars',
            '--user-data-dir=' + profile, '--window-size=%d,%d' % window, '--virtual-time-budget=%d' % budget_ms]


# A page of its own size: headless Chromium's window is no narrower than 500 px and its
# page is shorter than the window, so a phone's or a laptop's screen is a frame of that
# size, whose DOM the page around it writes out as text.
FRAME = """<!DOCTYPE html><html><body style="margin:0"><iframe id="f" src="%s" width="%d" height="%d" style="border:0"></iframe>
<pre id="inner"></pre><script>
setTimeout(() => { document.getElementById('inner').textContent =
  document.getElementById('f').contentDocument.documentElement.outerHTML; }, %d);
</script></body></html>"""


def dump_dom(chromium, page, fragment, budget_ms=3000, script=None, window=None):
    """The DOM of the page opened at the fragment, with `script` appended to a copy of it;
    in a frame of `window` (width, height) when given."""
    if script:
        with open(page) as f:
            text = f.read()
        page = page[:-5] + '-scripted.html'
        with open(page, 'w') as f:
            f.write(text.replace('</body>', '<script>' + script + '</script>\n</body>'))
    url = 'file://' + os.path.abspath(page) + fragment
    if window:
        frame = page[:-5] + '-frame.html'
        with open(frame, 'w') as f:
            f.write(FRAME % (os.path.basename(page) + fragment, window[0], window[1], budget_ms - 300))
        url = 'file://' + os.path.abspath(frame)
    with tempfile.TemporaryDirectory() as profile:
        cmd = chromium_command(chromium, profile, budget_ms) + ['--allow-file-access-from-files', '--dump-dom', url]
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        sys.exit('chromium failed (%d): %s' % (out.returncode, out.stderr[-2000:]))
    text = out.stdout
    if window:
        at = text.find('<pre id="inner">')
        text = html.unescape(text[at + len('<pre id="inner">'):text.rfind('</pre>')]) if at >= 0 else ''
    dom = Dom()
    dom.feed(text)
    return dom


def play(build, out, games, ends, extra, players=None):
    players = players or [os.path.join(build, 'drawbot'), os.path.join(build, 'rulebot')]
    subprocess.run([os.path.join(build, 'referee'), '--force', '--quiet', '--games', str(games), '--ends', str(ends),
                    '--time-ms', '60000', '--seed', '3', '--jobs', '2', '--out', out] + extra + players,
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(out, 'record.jsonl')) as f:
        return [json.loads(line) for line in f]


def results_of(record):
    return {l['game']: l for l in record if l['type'] == 'game'}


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

    # Space with a button focused (the last one clicked keeps it) starts autoplay rather
    # than clicking that button again; left and right step with the speed menu focused.
    dom = dump_dom(chromium, page, '#game=5&shot=0', budget_ms=8000,
                   script=PRESSES % (1, "document.getElementById('next')", ' ', 100))
    pages += 1
    check(dom, 'space on a button')
    if dom.body.get('data-game') != '5' or not 2 <= int(dom.body.get('data-shot', '0')):
        failures.append('space on a button: at game %s shot %s after 8 s, no autoplay' %
                        (dom.body.get('data-game'), dom.body.get('data-shot')))
    dom = dump_dom(chromium, page, '#game=5&shot=0', script=PRESSES % (2, "document.getElementById('speed')", 'ArrowRight', 100))
    pages += 1
    check(dom, 'the arrow keys on the speed menu', 5, 2)

    # As a shot starts, its path is drawn only as far as the stone has come.
    thrown = shots[5][0]['shot']
    full = len([p for p in shots[5][0]['path']['stones'] if p['stone'] == thrown][0]['xy'])
    early = ("document.getElementById('speed').value = '0.5';"
             "setTimeout(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' })), 50);"
             "setTimeout(() => { document.body.dataset.trace = Math.max(0, ...[...document.querySelectorAll('#house polyline.trace')]"
             ".map(t => t.getAttribute('points').split(' ').length)); }, 400);")
    dom = dump_dom(chromium, page, '#game=5&shot=0', script=early)
    pages += 1
    check(dom, 'the path as the shot starts', 5, 1)
    if not 0 < int(dom.body.get('data-trace', '0')) < full:
        failures.append('the path as the shot starts: %s of its %d points drawn 0.35 s after the release at half speed' %
                        (dom.body.get('data-trace'), full))

    # A pairs filter that is no number or range says so.
    dom = dump_dom(chromium, page, '#game=5&shot=0', script="const f = document.getElementById('filter-pair'); "
                   "f.value = '3x'; f.dispatchEvent(new Event('input'));")
    pages += 1
    check(dom, 'a bad pairs filter')
    if 'not "3x"' not in dom.texts.get('filter-count', ''):
        failures.append('a bad pairs filter: the list says %r' % dom.texts.get('filter-count'))

    # A phone (390 x 844): one column no wider than the screen, the buttons and the games
    # in it. A desktop of 1280 x 720: the sheet larger than it was (332 px).
    for window, fragment in (((390, 844), '#game=60&shot=10'), ((1280, 720), '#game=60&shot=10')):
        dom = dump_dom(chromium, page, fragment, window=window)
        pages += 1
        where = 'at %d x %d' % window
        check(dom, where, 60, 10)
        layout = json.loads(dom.body.get('data-layout', '{}'))
        house = layout.get('house', [0, 0, 0, 0])
        if window[0] < 500:
            if layout.get('page', [1e9])[0] > window[0] or layout.get('play', [0, 0, 1e9])[2] > window[0] or \
                    layout.get('games', [0, 1e9])[1] > window[0] or house[2] > window[0]:
                failures.append('%s: wider than the screen: %s' % (where, layout))
        elif house[2] - house[0] < 400 or house[3] > window[1]:
            failures.append('%s: the sheet is %d px wide, or below the first screen: %s' % (where, house[2] - house[0], layout))
    # The 64-game match has an Elo interval to shade and no sequential test.
    if dom.bands != 1 or dom.charts != 1 or '32 pairs' not in dom.texts.get('stats', ''):
        failures.append('the 64-game match: %d shaded intervals, %d charts, match line %r' %
                        (dom.bands, dom.charts, dom.texts.get('stats')))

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
    # The first searched shot of Pebbleton (black in game 1) with candidates, after a shot
    # of its end: its candidates are drawn over the position they were weighed on, the one
    # shown after the shot before it.
    chosen = [n for n, l in enumerate(an_shots, 1) if l['player'] == 1 and n >= 2 and
              an_shots[n - 2]['end'] == l['end'] and
              log.get((l['end'] - 1, l['shot']), {}).get('source') == 'search' and
              log[(l['end'] - 1, l['shot'])]['candidates']]
    if not chosen:
        failures.append('the analysis match: no searched shot of Pebbleton with candidates in game 1')
    else:
        n = chosen[0]
        shot = an_shots[n - 1]
        line = log[(shot['end'] - 1, shot['shot'])]
        where = 'the analysis page #game=1&shot=%d' % (n - 1)
        # The labels' extent on the sheet, measured by the browser.
        measure = ("setTimeout(() => { let out = 0; document.querySelectorAll('.cand-label').forEach(t => { const b = t.getBBox(); "
                   "if (b.x < 0 || b.x + b.width > 4.75) ++out; }); document.body.dataset.labelsOut = out; "
                   "document.body.dataset.labels = document.querySelectorAll('.cand-label').length; }, 300);")
        dom = dump_dom(chromium, os.path.join(an_out, 'match.html'), '#game=1&shot=%d' % (n - 1), script=measure)
        pages += 1
        check(dom, where, 1, n - 1)
        if not same_stones(dom.stones, stones_of(an_shots[n - 2])):
            failures.append('%s: stones drawn %s, not the position the candidates were weighed on %s' %
                            (where, sorted(dom.stones), stones_of(an_shots[n - 2])))
        if dom.body.get('data-labels-out') != '0' or dom.body.get('data-labels') in (None, '0'):
            failures.append('%s: %s of %s candidate labels cross the edge of the sheet' %
                            (where, dom.body.get('data-labels-out'), dom.body.get('data-labels')))
        # The chosen shot's ring shows on every ring of the house and on the ice.
        house = {'#3b6fc4', '#ffffff', '#fff', '#d03c3c', '#eef4f8'}
        if not dom.ring_strokes or all(c in house for c in dom.ring_strokes):
            failures.append('%s: the chosen shot\'s ring is drawn in %s, colours of the house' % (where, dom.ring_strokes))
        # The end's stones carry what each of Pebbleton's cost it by its own estimates: the
        # one at its request and its next one (rulebot keeps none), or after its last the
        # game's result.
        estimates = {k: log[(l['end'] - 1, l['shot'])]['chosen']['win_probability'] for k, l in enumerate(an_shots)
                     if l['player'] == 1 and (l['end'] - 1, l['shot']) in log and
                     log[(l['end'] - 1, l['shot'])]['chosen']['win_probability'] is not None}
        won = 1.0 if results_of(an_record)[1]['winner'] == 1 else 0.0
        want = {}
        for k in estimates:
            if an_shots[k]['end'] == shot['end']:
                later = [j for j in estimates if j > k]
                want[an_shots[k]['shot'] + 1] = (estimates[k], estimates[later[0]] if later else won)
        got = {}
        for b in dom.estimates:
            got[int(b['aria-label'].split('stone ')[1].split()[0])] = (float(b['data-before']), float(b['data-after']))
        if set(got) != set(want) or any(abs(got[k][0] - want[k][0]) > 6e-5 or abs(got[k][1] - want[k][1]) > 6e-5 for k in want):
            failures.append('%s: the end\'s stones show estimates %s, the log %s' % (where, got, want))
        for b in dom.estimates:
            if b.get('data-why') not in ('luck', 'choice'):
                failures.append('%s: a stone\'s fall is told as %r' % (where, b.get('data-why')))
        # At the shot itself the next shot is rulebot's: no candidates over it.
        after = dump_dom(chromium, os.path.join(an_out, 'match.html'), '#game=1&shot=%d' % n)
        pages += 1
        check(after, 'the analysis page #game=1&shot=%d' % n, 1, n)
        if after.marks or after.candidates:
            failures.append('the analysis page #game=1&shot=%d: candidates drawn over the position after the shot' % n)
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
        # The graph ends at the result: player 1 is black in game 1.
        won = 1.0 if results_of(an_record)[1]['winner'] == 1 else 0.0
        if [(r['data-shot'], float(r['data-black'])) for r in dom.results] != [(str(len(an_shots)), won)]:
            failures.append('%s: the graph ends at %s, not at the result %s after shot %d' %
                            (where, [(r['data-shot'], r['data-black']) for r in dom.results], won, len(an_shots)))
        # A match of one pair without a sequential test: "1 pair", the Elo's interval
        # shaded (none yet: n/a), no LLR chart.
        if '1 pair ' not in dom.texts.get('stats', '') or dom.charts != 1:
            failures.append('%s: the match line reads %r, %d charts' % (where, dom.texts.get('stats'), dom.charts))
        # On a desktop of 1280 x 720 the graph is in the first screen.
        dom = dump_dom(chromium, os.path.join(an_out, 'match.html'), '#game=1&shot=%d' % n, window=(1280, 720))
        pages += 1
        layout = json.loads(dom.body.get('data-layout', '{}'))
        if not layout.get('graph') or layout['graph'][1] > 720:
            failures.append('the analysis page at 1280 x 720: the graph is not in the first screen: %s' % layout)
        with open(os.path.join(an_out, 'match.html')) as f:
            an_page = f.read()
        print('analysis page: 2 two-end games of Pebbleton against rulebot, %d bytes' % len(an_page))

    # ---- two players of one program are told apart -------------------------------------
    names = os.path.join(build, 'viewer-test-names')
    os.makedirs(names, exist_ok=True)
    with open(os.path.join(names, 'record.jsonl'), 'w') as f:
        head = dict(record[0])
        head['players'] = [dict(q, name='pebbleton', command='/x/pebbleton --threads 1 --nodes %d' % nodes)
                           for q, nodes in zip(record[0]['players'], (800, 400))]
        f.write(json.dumps(head) + '\n')
        for l in record[1:]:
            f.write(json.dumps(l) + '\n')
    subprocess.run([os.path.join(build, 'referee'), 'view', names], check=True, stdout=subprocess.DEVNULL, timeout=300)
    dom = dump_dom(chromium, os.path.join(names, 'match.html'), '#game=1&shot=1')
    pages += 1
    check(dom, 'one program twice', 1, 1)
    if dom.texts.get('h1') != 'P1 pebbleton --nodes 800 against P2 pebbleton --nodes 400':
        failures.append('one program twice: the heading reads %r' % dom.texts.get('h1'))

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
    # A page of some games has a name of its own: the match's page stays.
    with open(large, 'rb') as f:
        whole = f.read()
    subprocess.run([os.path.join(build, 'referee'), 'view', big, '--games', '300'], check=True, stdout=subprocess.DEVNULL, timeout=300)
    with open(large, 'rb') as f:
        if f.read() != whole or not os.path.exists(os.path.join(big, 'match-games-300.html')):
            failures.append('the large record: "referee view --games 300" replaced match.html or wrote no page of its own')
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
