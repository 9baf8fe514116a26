#!/usr/bin/python3
"""The analysis board in a real browser: starts scripts/board on a free port of
127.0.0.1 with a copy of its page that a script drives like a user (pointer presses and
drags on the sheet, fields set, buttons pressed, waiting for what the page shows), then
dumps the DOM. The pages checked:

- a position set up by presses and drags (three stones placed, one pressed away and
  placed again, one dragged to another place, one dragged off the sheet), then the
  engine asked: the stones where they were put, the answer shown at each of its growing
  searches, a cross, a path and a table row for each candidate; the address then holds
  the position, and a page opened at that address shows the same stones;
- a position the rules cannot reach, and an engine that cannot start or exits at
  once, each answered with a message in the page;
- a stone thrown by hand: where it goes without and with execution error, and the
  cloud of throws with errors; a stone aimed by pressing where it should stop;
- a one-end game against the engine, with one undo, to its score; the record the page
  saves is read by `referee view`;
- a shot of a match record given on the board's command line opened from the address,
  and the link the viewer's page gives each shot (match.html?board=URL) opening the
  board at that shot's position.

The board's sheet has the colours and sizes of the viewer's (from a page that
`referee view` writes). Exits 77 (skipped) without Chromium, aiohttp or the module."""
import argparse
import html.parser
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# Appended to the page: helpers a case's script uses, then the script, run once the page
# is ready. Presses and drags are pointer events at sheet points (metres).
DRIVE = """
const sleep = ms => new Promise(r => setTimeout(r, ms));
async function until(test, what) {
  for (let k = 0; k < 4000; ++k) { if (test()) return; await sleep(50); }
  document.body.dataset.stuck = what;
  throw new Error('stuck: ' + what);
}
function toScreen(x, y) { return new DOMPoint(x, Sheet.geometry(HOUSE).y(y)).matrixTransform(document.getElementById('sheet').getScreenCTM()); }
function pointer(type, p) {
  const target = type === 'pointerdown' ? document.elementFromPoint(p.x, p.y) : document.getElementById('sheet');
  target.dispatchEvent(new PointerEvent(type, { clientX: p.x, clientY: p.y, bubbles: true, pointerId: 7, pointerType: 'touch', isPrimary: true }));
}
async function tap(x, y) { const p = toScreen(x, y); pointer('pointerdown', p); pointer('pointerup', p); await sleep(30); }
async function dragFrom(x0, y0, x1, y1) {
  pointer('pointerdown', toScreen(x0, y0));
  for (let k = 1; k <= 5; ++k) { pointer('pointermove', toScreen(x0 + (x1 - x0) * k / 5, y0 + (y1 - y0) * k / 5)); await sleep(20); }
  pointer('pointerup', toScreen(x1, y1));
  await sleep(30);
}
const set = (id, v) => { const e = document.getElementById(id); e.value = v; e.dispatchEvent(new Event('change')); };
const press = id => document.getElementById(id).click();
const data = () => document.body.dataset;
const gameOf = () => JSON.parse(data().game || 'null');
// ?phone=WxH: a page of the phone's size, the board in a frame of it whose DOM the page
// around it writes out (headless Chromium's window is no narrower than 500 px).
const phone = new URLSearchParams(location.search).get('phone');
if (phone) {
  const [w, h] = phone.split('x').map(Number);
  const frame = document.createElement('iframe');
  Object.assign(frame, { src: '/' + location.hash, width: w, height: h });
  frame.style.border = '0';
  const inner = document.createElement('pre');
  inner.id = 'inner';
  document.body.replaceChildren(frame, inner);
  document.body.style.margin = '0';
  addEventListener('message', e => { inner.textContent = e.data; });
} else (async () => {
  await until(() => data().ready === '1', 'ready');
  %s
  data().address = location.hash;
  const sheet = document.getElementById('sheet').getBoundingClientRect();
  const wide = [...document.querySelectorAll('body *')].filter(e => e.getBoundingClientRect().right > innerWidth)
    .map(e => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '')).slice(-3);
  data().layout = JSON.stringify({ page: document.documentElement.scrollWidth, window: innerWidth,
    sheet: [Math.round(sheet.left), Math.round(sheet.right)], wider: wide });
  data().done = '1';
  if (parent !== window) parent.postMessage(document.documentElement.outerHTML, '*');
})().catch(e => { document.body.dataset.failed = String(e); });
"""


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.body, self.stones, self.marks, self.rows, self.status, self._in = {}, [], [], [], '', None
        self.paths, self.preview_paths, self.preview_rests, self.cloud, self.links, self.record = [], [], [], [], [], ''
        self.eval, self.inner = None, ''

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = (a.get('class') or '').split()
        if tag == 'body':
            self.body = a
        elif tag == 'g' and 'stone' in cls and 'data-colour' in a:
            self.stones.append((a['data-colour'], float(a['data-x']), float(a['data-y'])))
        elif tag == 'g' and 'cand-mark' in cls:
            self.marks.append(a)
        elif tag == 'polyline' and 'cand-path' in cls:
            self.paths.append(a)
        elif tag == 'polyline' and 'preview-path' in cls:
            self.preview_paths.append(a)
        elif tag == 'circle' and 'preview-rest' in cls:
            self.preview_rests.append(a)
        elif tag == 'circle' and 'cloud-point' in cls:
            self.cloud.append(a)
        elif tag == 'tr' and 'candidate' in cls:
            self.rows.append(a)
        elif tag == 'a':
            self.links.append(a)
        elif a.get('id') == 'eval-bar':
            self.eval = a.get('data-black')
        elif a.get('id') in ('status', 'record-text', 'inner'):
            self._in = a['id']

    def handle_endtag(self, tag):
        if tag in ('div', 'pre'):
            self._in = None

    def handle_data(self, data):
        if self._in == 'status':
            self.status += data
        elif self._in == 'record-text':
            self.record += data
        elif self._in == 'inner':
            self.inner += data


def near(got, want):
    """Stones (colour, x, y) alike to 2 cm (a press lands on a pixel)."""
    got, want = sorted(got), sorted(want)
    return len(got) == len(want) and all(g[0] == w[0] and abs(g[1] - w[1]) <= 0.02 and abs(g[2] - w[2]) <= 0.02
                                         for g, w in zip(got, want))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    ap.add_argument('--shots', help='also save screenshots of the board into this folder')
    args = ap.parse_args()
    chromium = shutil.which('chromium') or shutil.which('chromium-browser')
    env = dict(os.environ, PYTHONPATH=os.path.join(args.build, 'python'))
    probe = subprocess.run(['/usr/bin/python3', '-c', 'import aiohttp, numpy, pebbleton'], env=env, capture_output=True)
    if not chromium or probe.returncode != 0:
        print('chromium, aiohttp or the module is missing: skipped (scripts/install-deps installs them)')
        return SKIP
    failures = []
    work = os.path.join(args.build, 'board-test')
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(SOURCE, 'scripts', 'board.html')) as f:
        page = f.read()

    # A small match record (two 2-end games) whose shots the board opens.
    match = os.path.join(work, 'match')
    subprocess.run([os.path.join(args.build, 'referee'), '--force', '--quiet', '--games', '2', '--ends', '2',
                    '--time-ms', '60000', '--seed', '3', '--out', match,
                    os.path.join(args.build, 'drawbot'), os.path.join(args.build, 'rulebot')],
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(match, 'record.jsonl')) as f:
        record = [json.loads(line) for line in f]

    def chrome(url, budget_ms, window='1280,1000', shot=None):
        with tempfile.TemporaryDirectory() as profile:
            cmd = [chromium, '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--hide-scrollbars', '--user-data-dir=' + profile,
                   '--window-size=' + window, '--virtual-time-budget=%d' % budget_ms, '--allow-file-access-from-files']
            cmd += ['--screenshot=' + shot] if shot else ['--dump-dom']
            return subprocess.run(cmd + [url], capture_output=True, text=True, timeout=300).stdout

    def run(script, budget_ms, fragment='', with_record=False, window='1280,1000', shot=None, phone=None, engine=None):
        driven = os.path.join(work, 'driven.html')
        with open(driven, 'w') as f:
            f.write(page.replace('</body>', '<script>' + DRIVE % script + '</script>\n</body>'))
        cmd = ['/usr/bin/python3', os.path.join(SOURCE, 'scripts', 'board'), '--port', '0', '--page', driven,
               '--engine', engine or os.path.join(args.build, 'pebbleton')] + ([match] if with_record else [])
        server = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline()
            if not line.startswith('board: http://127.0.0.1:'):
                sys.exit('the board did not start: %r' % line)
            url = line.split()[1] + fragment
            if phone:
                url = line.split()[1] + '?phone=%dx%d' % phone + fragment
                window = '500,%d' % (phone[1] + 40)
            if shot:
                chrome(url, budget_ms, window, shot)
                if phone:
                    from PIL import Image
                    Image.open(shot).crop((0, 0, phone[0], phone[1])).save(shot)
            out = chrome(url, budget_ms, window)
            if phone:
                outer = Dom()
                outer.feed(out)
                out = outer.inner
        finally:
            server.terminate()
            server.wait(timeout=30)
        dom = Dom()
        dom.feed(out)
        if dom.body.get('data-done') != '1':
            failures.append('a page did not finish its script: %s' % (dom.body.get('data-failed') or dom.body.get('data-stuck') or 'no answer'))
        return dom

    def shots(name):
        return os.path.join(args.shots, name) if args.shots else None

    # Set up by presses and drags, then ask the engine.
    placed = [('black', 2.3, 4.8), ('black', 2.0, 6.0), ('white', 2.6, 8.0)]
    script = """
      set('colour', 'black');
      await tap(2.3, 4.8); await tap(1.9, 6.2); await tap(1.9, 6.2); await tap(1.9, 6.2);
      await dragFrom(1.9, 6.2, 2.0, 6.0);
      set('colour', 'white'); await tap(2.6, 8.0); await tap(3.5, 9.5);
      await dragFrom(3.5, 9.5, 5.5, 9.5);
      set('stone', '5'); set('iterations', '300');
      press('ask');
      await until(() => data().analysed, 'the engine\\'s answer');
    """
    dom = run(script, 60000, shot=shots('board-1280x720.png'), window='1280,720') if args.shots else run(script, 60000)
    if dom.body.get('data-ready') != '1' or not near(dom.stones, placed):
        failures.append('set up by presses and drags: stones %s, not %s' % (sorted(dom.stones), sorted(placed)))
    if not dom.marks or len(dom.marks) > len(dom.rows) or dom.body.get('data-analysed') != str(len(dom.rows)) or 'candidates' not in dom.status:
        failures.append('asked the engine: %d crosses, %d rows, status %r' % (len(dom.marks), len(dom.rows), dom.status))
    # The bar beside the sheet: black's chance by the best candidate (white is to move).
    try:
        bar = float(dom.eval)
    except (TypeError, ValueError):
        bar = None
    if bar is None or not 0 <= bar <= 1:
        failures.append('the evaluation bar shows %r after the answer' % dom.eval)
    # 300 iterations are searched as 37, 75, 150 and 300: each answer was shown.
    if dom.body.get('data-rounds') != '4':
        failures.append('the answer was shown at %s searches, not 4' % dom.body.get('data-rounds'))
    if {m['data-rank'] for m in dom.marks} - {p['data-rank'] for p in dom.paths}:
        failures.append('a candidate without its path: crosses %s, paths %s' %
                        (sorted(m['data-rank'] for m in dom.marks), sorted({p['data-rank'] for p in dom.paths})))
    for m in dom.marks:
        if not (0 <= float(m['data-x']) <= 4.75 and 2.75 <= float(m['data-y']) <= 11.75):
            failures.append('a candidate off the sheet shown: %s' % m)
    # On a phone the sheet and the controls stack in one column no wider than the screen.
    small = run(script, 60000, phone=(390, 844), shot=shots('board-390x844.png'))
    layout = json.loads(small.body.get('data-layout') or 'null')
    if not layout or layout['page'] > 390 or layout['window'] != 390 or not 0 <= layout['sheet'][0] < layout['sheet'][1] <= 390 \
            or not near(small.stones, placed) or not small.marks:
        failures.append('on a phone (390 x 844): layout %s, stones %s, %d crosses' % (layout, sorted(small.stones), len(small.marks)))
    address = dom.body.get('data-address', '')
    shared = run('', 10000, fragment=address)
    if not address.startswith('#b=') or not near(shared.stones, placed):
        failures.append('the position shared as %r opens as %s' % (address, sorted(shared.stones)))

    script = """
      set('colour', 'black'); await tap(2.3, 4.8); await tap(1.9, 6.2); await tap(1.2, 7.0);
      set('stone', '5'); press('ask');
      await until(() => document.getElementById('status').className === 'error', 'a message');
    """
    dom = run(script, 10000)
    if 'bad position' not in dom.status or dom.marks:
        failures.append('a position the rules cannot reach: status %r, %d crosses' % (dom.status, len(dom.marks)))

    # An engine that cannot start, or exits at once: said in the page, no hang.
    script = """
      set('colour', 'black'); await tap(2.3, 4.8); press('ask');
      await until(() => document.getElementById('status').className === 'error', 'a message');
    """
    for engine in (os.path.join(work, 'no-such-engine'), '/bin/true'):
        dom = run(script, 10000, engine=engine)
        if 'engine' not in dom.status or dom.marks:
            failures.append('with the engine %s: status %r, %d crosses' % (engine, dom.status, len(dom.marks)))

    # A stone by hand: without error, with this stone's error, and 48 throws with errors.
    script = """
      set('colour', 'black'); await tap(2.3, 4.8); set('stone', '3');
      set('vx', '0.6'); set('vy', '-29.3'); set('spin', '1'); press('preview');
      await until(() => data().previewed, 'the throw');
    """
    dom = run(script, 20000)
    if len(dom.preview_rests) != 2 or len(dom.preview_paths) < 2 or not 0 < len(dom.cloud) <= 48 or \
            dom.body.get('data-previewed') != '48' or 'without error it rests at' not in dom.status:
        failures.append('thrown by hand: %d rests, %d paths, %d cloud points, status %r' %
                        (len(dom.preview_rests), len(dom.preview_paths), len(dom.cloud), dom.status))

    # Aimed by pressing the point where the stone should stop (beside a stone there).
    script = """
      set('colour', 'black'); await tap(2.3, 4.8); set('stone', '3'); set('spin', '0');
      document.getElementById('aim').checked = true; await tap(1.8, 5.6);
      await until(() => data().aimed, 'the aim');
    """
    dom = run(script, 20000)
    exact = [r for r in dom.preview_rests if r.get('data-kind') == 'exact']
    if len(dom.stones) != 1 or len(exact) != 1 or math.hypot(float(exact[0]['cx']) - 1.8, float(exact[0]['cy']) - 5.6) > 0.1:
        failures.append('aimed at 1.8, 5.6: rests %s, stones %s, status %r' % (exact, dom.stones, dom.status))

    # A one-end game against the engine, one stone taken back, to its score; saved.
    script = """
      set('game-ends', '1'); set('you', 'black'); set('iterations', '100'); press('new-game');
      const mine = () => gameOf() && !gameOf().over && gameOf().to_move === 0 && !busy;
      let undone = false;
      for (let n = 0; n < 40 && !(gameOf() && gameOf().over); ++n) {
        await until(() => mine() || (gameOf() && gameOf().over), 'my turn');
        if (gameOf().over) break;
        set('vx', String(0.45 + 0.03 * n)); set('vy', '-29.3'); set('spin', '1'); press('throw');
        await until(() => busy, 'the throw started');
        if (!undone && gameOf().shots >= 3) {
          await until(mine, 'my turn again');
          const before = gameOf().shots;
          press('undo');
          await until(() => gameOf().shots === before - 2, 'the undo');
          undone = true;
        }
      }
      await until(() => gameOf() && gameOf().over && !busy, 'the game\\'s end');
      press('save');
      await until(() => data().saved, 'the record');
    """
    dom = run(script, 120000, shot=shots('game-1280x720.png'), window='1280,720') if args.shots else run(script, 120000)
    g = json.loads(dom.body.get('data-game') or 'null')
    if not g or not g['over'] or g['shots'] != 16 or 'the game is over' not in dom.status and 'record is ready' not in dom.status:
        failures.append('a game against the engine: %s, status %r' % (g, dom.status))
    saved = os.path.join(work, 'saved')
    os.makedirs(saved, exist_ok=True)
    with open(os.path.join(saved, 'record.jsonl'), 'w') as f:
        f.write(dom.record)
    view = subprocess.run([os.path.join(args.build, 'referee'), 'view', saved], capture_output=True, text=True, timeout=120)
    lines = [json.loads(line) for line in dom.record.splitlines() if line.strip()]
    result = [l for l in lines if l['type'] == 'game']
    summary = {}
    if view.returncode == 0:
        with open(os.path.join(saved, 'match.html')) as f:
            text = f.read()
        at = text.index('id="summary">') + len('id="summary">')
        summary = json.loads(text[at:text.index('</script>', at)])
    shown = [[r['score']['black'], r['score']['white']] for r in summary.get('games', [])]
    if view.returncode != 0 or len(result) != 1 or not g or shown != [g['score']] or sum(l['type'] == 'shot' for l in lines) != 16:
        failures.append('the saved game: referee view says %r, its page shows %s, page %s' % (view.stderr.strip(), shown, g))

    # A shot of the record from the address, and from the viewer's link.
    shot_lines = [l for l in record if l['type'] == 'shot' and l['game'] == 1]
    n = 7
    before = shot_lines[n - 2]
    hammer = next(l['hammer'] for l in record if l['type'] == 'end' and l['game'] == 1 and l['end'] == before['end'])
    first = 'white' if hammer == 'black' else 'black'
    want = [(first if k % 2 == 0 else hammer, xy[0], xy[1]) for k, xy in enumerate(before['positions'])
            if k < shot_lines[n - 1]['shot'] and xy != [0, 0]]
    dom = run("await until(() => data().opened, 'the record\\'s shot');", 10000, fragment='#game=1&shot=%d' % n, with_record=True)
    if not near(dom.stones, want) or 'game 1, shot %d' % n not in dom.status:
        failures.append('record shot %d opened as %s (status %r), not %s' % (n, sorted(dom.stones), dom.status, sorted(want)))
    subprocess.run([os.path.join(args.build, 'referee'), 'view', match], check=True, stdout=subprocess.DEVNULL, timeout=120)
    viewer_url = 'file://' + os.path.abspath(os.path.join(match, 'match.html')) + '?board=' + urllib.parse.quote('http://127.0.0.1:1/', safe='') + \
        '#game=1&shot=%d' % n
    viewer = Dom()
    viewer.feed(chrome(viewer_url, 3000))
    link = next((a['href'] for a in viewer.links if a.get('id') == 'board-link'), '')
    if not link.startswith('http://127.0.0.1:1/#'):
        failures.append('the viewer gives shot %d no board link: %r' % (n, link))
    else:
        dom = run('', 10000, fragment=link[len('http://127.0.0.1:1/'):])
        if not near(dom.stones, want):
            failures.append('the viewer\'s link %r opens %s, not %s' % (link, sorted(dom.stones), sorted(want)))

    # The board's sheet is the viewer's.
    with open(os.path.join(work, 'record.jsonl'), 'w') as f:
        f.write('{"type":"match","players":[]}\n')
    subprocess.run([os.path.join(args.build, 'referee'), 'view', work], check=True, stdout=subprocess.DEVNULL, timeout=120)
    with open(os.path.join(work, 'match.html')) as f:
        viewer = f.read()
    at = viewer.index('id="house-drawing">') + len('id="house-drawing">')
    house = json.loads(viewer[at:viewer.index('</script>', at)])
    board = page[page.index('const HOUSE = ') + len('const HOUSE = '):]
    board = json.loads(board[:board.index(';\n')])
    if board != house:
        failures.append('the board draws the sheet unlike the viewer: %s' %
                        sorted(k for k in set(board) | set(house) if board.get(k) != house.get(k)))

    for f in failures:
        print('FAIL', f)
    print('board: 12 pages checked, %d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
