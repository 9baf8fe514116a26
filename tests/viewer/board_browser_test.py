#!/usr/bin/python3
"""The analysis board in a real browser: starts scripts/board on a free port of
127.0.0.1 with a copy of its page that clicks like a user (two black stones and a white
one placed on the ice, one of them clicked away and placed again, the next stone set),
asks the engine and dumps the DOM once the candidates are drawn: the stones where they
were clicked, a cross and a table row for each candidate, no error. A position the
rules cannot reach (three black stones before stone 5) is answered with a message in the
page. The board's sheet has the colours and sizes of the viewer's (from a page that
`referee view` writes). Exits 77 (skipped) without Chromium, aiohttp or the module."""
import argparse
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# Appended to the page: clicks at sheet points (metres), then asks the engine.
DRIVE = """
function clickAt(x, y) {
  const m = document.getElementById('sheet').getScreenCTM();
  const p = new DOMPoint(x, y).matrixTransform(m);
  const target = document.elementFromPoint(p.x, p.y);
  target.dispatchEvent(new MouseEvent('click', { clientX: p.x, clientY: p.y, bubbles: true }));
}
const steps = %s;
let k = 0;
function next() {
  if (k >= steps.length) return;
  const [what, a, b] = steps[k++];
  if (what === 'click') clickAt(a, b);
  else if (what === 'set') { document.getElementById(a).value = b; }
  else if (what === 'press') document.getElementById(a).click();
  setTimeout(next, 50);
}
setTimeout(next, 100);
"""


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.body, self.stones, self.marks, self.rows, self.status, self._in_status = {}, [], [], [], '', False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = (a.get('class') or '').split()
        if tag == 'body':
            self.body = a
        elif tag == 'g' and 'stone' in cls:
            self.stones.append((a['data-colour'], float(a['data-x']), float(a['data-y'])))
        elif tag == 'g' and 'cand-mark' in cls:
            self.marks.append(a)
        elif tag == 'tr' and 'candidate' in cls:
            self.rows.append(a)
        elif a.get('id') == 'status':
            self._in_status = True

    def handle_endtag(self, tag):
        if tag == 'div':
            self._in_status = False

    def handle_data(self, data):
        if self._in_status:
            self.status += data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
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

    def run(steps, budget_ms):
        driven = os.path.join(work, 'driven.html')
        with open(driven, 'w') as f:
            f.write(page.replace('</body>', '<script>' + DRIVE % json.dumps(steps) + '</script>\n</body>'))
        server = subprocess.Popen(['/usr/bin/python3', os.path.join(SOURCE, 'scripts', 'board'), '--port', '0', '--page', driven],
                                  env=env, stdout=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline()
            if not line.startswith('board: http://127.0.0.1:'):
                sys.exit('the board did not start: %r' % line)
            url = line.split()[1]
            with tempfile.TemporaryDirectory() as profile:
                out = subprocess.run([chromium, '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                                      '--user-data-dir=' + profile, '--window-size=1280,1000',
                                      '--virtual-time-budget=%d' % budget_ms, '--dump-dom', url],
                                     capture_output=True, text=True, timeout=300)
        finally:
            server.terminate()
            server.wait(timeout=30)
        dom = Dom()
        dom.feed(out.stdout)
        return dom

    placed = [('black', 2.3, 4.8), ('black', 1.9, 6.2), ('white', 2.6, 8.0)]
    steps = [['set', 'colour', 'black'], ['click', 2.3, 4.8], ['click', 1.9, 6.2], ['click', 1.9, 6.2],
             ['click', 1.9, 6.2], ['set', 'colour', 'white'], ['click', 2.6, 8.0], ['set', 'stone', '5'],
             ['set', 'iterations', '300'], ['press', 'ask']]
    dom = run(steps, 20000)
    got = sorted(dom.stones)
    # A click lands on a pixel: within 2 cm of the point aimed at.
    if dom.body.get('data-ready') != '1' or len(got) != len(placed) or \
            any(g[0] != w[0] or abs(g[1] - w[1]) > 0.02 or abs(g[2] - w[2]) > 0.02 for g, w in zip(got, sorted(placed))):
        failures.append('set up by clicks: stones %s, not %s' % (got, sorted(placed)))
    if not dom.marks or len(dom.marks) > len(dom.rows) or dom.body.get('data-analysed') != str(len(dom.rows)) or 'candidates' not in dom.status:
        failures.append('asked the engine: %d crosses, %d rows, status %r' % (len(dom.marks), len(dom.rows), dom.status))
    for m in dom.marks:
        if not (0 <= float(m['data-x']) <= 4.75 and 2.75 <= float(m['data-y']) <= 11.75):
            failures.append('a candidate off the sheet shown: %s' % m)

    steps = [['set', 'colour', 'black'], ['click', 2.3, 4.8], ['click', 1.9, 6.2], ['click', 1.2, 7.0],
             ['set', 'stone', '5'], ['press', 'ask']]
    dom = run(steps, 10000)
    if 'bad position' not in dom.status or dom.marks:
        failures.append('a position the rules cannot reach: status %r, %d crosses' % (dom.status, len(dom.marks)))

    # The board's sheet is the viewer's.
    with open(os.path.join(work, 'record.jsonl'), 'w') as f:
        f.write('{"type":"match","players":[]}\n')
    subprocess.run([os.path.join(args.build, 'referee'), 'view', work], check=True, stdout=subprocess.DEVNULL, timeout=120)
    with open(os.path.join(work, 'match.html')) as f:
        viewer = f.read()
    at = viewer.index('id="house-drawing">') + len('id="house-drawing">')
    house = json.loads(viewer[at:viewer.index('</script>', at)])
    board = page[page.index('const HOUSE = ') + len('const HOUSE = '):page.index('};', page.index('const HOUSE = ')) + 1]
    for key in ('tee', 'stone_radius', 'sheet_width', 'hog_y', 'back_y', 'player_fill'):
        if json.dumps(house[key]) not in board.replace("'", '"'):
            failures.append('the board draws %s unlike the viewer (%s)' % (key, json.dumps(house[key])))
    for ring in house['rings']:
        if ('%g' % ring['radius']) not in board or ring['fill'] not in board:
            failures.append('the board draws a ring unlike the viewer: %s' % ring)

    for f in failures:
        print('FAIL', f)
    print('board: 2 pages checked, %d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
