// Replays a match: the header and statistics, a game picker over every game, the sheet
// shot by shot with the game's scoreboard, and Elo and LLR after each game. A game's
// shots are read from their own script element the first time it is shown. Every script
// error is shown in #errors (the browser test reads it).
'use strict';
window.onerror = function (message, source, line) {
  document.getElementById('errors').textContent += 'error: ' + message + ' (line ' + line + ')\n';
};
window.addEventListener('unhandledrejection', function (e) {
  document.getElementById('errors').textContent += 'error: ' + e.reason + '\n';
});

// How the house is drawn comes with the page, the same as in the referee's pictures;
// stones are in their player's colour in every game, whatever colour they play.
const HOUSE = JSON.parse(document.getElementById('house-drawing').textContent);
const TEE = HOUSE.tee;
const THROW_Y = HOUSE.throw_y;
const RADIUS = HOUSE.stone_radius;
const FILL = HOUSE.player_fill;
const INK = HOUSE.player_ink;
const COLOUR_NAME = ['yellow', 'dark'];
const HOUSE_RADIUS = HOUSE.rings[0].radius;  // the rings come outside in

const SUMMARY = JSON.parse(document.getElementById('summary').textContent);
const header = SUMMARY.match || {};
const totals = SUMMARY.totals;
const games = new Map();
function gameOf(n) {
  if (!games.has(n)) games.set(n, { number: n, shots: null, ends: new Map(), result: null, detail: false });
  return games.get(n);
}
for (const r of SUMMARY.games) gameOf(r.game).result = r;
for (const e of SUMMARY.ends) gameOf(e.game).ends.set(e.end, e);
for (const s of document.querySelectorAll('script.shots')) gameOf(Number(s.dataset.game)).detail = s;
const gameNumbers = [...games.keys()].sort((a, b) => a - b);
// A player's name; two players of the same program are told apart by the words of
// their commands that differ (e.g. "pebbleton --nodes 800" and "pebbleton --nodes 400").
const playerName = (() => {
  const ps = header.players || [];
  const names = [1, 2].map(p => (ps[p - 1] && ps[p - 1].name) || 'player ' + p);
  if (names[0] === names[1] && ps[0] && ps[1] && ps[0].command !== ps[1].command) {
    const words = ps.map(q => String(q.command || '').split(/\s+/).filter(w => w));
    let a = 0;
    while (a < words[0].length && a < words[1].length && words[0][a] === words[1][a]) ++a;
    if (a > 0 && words[0][a - 1].startsWith('-')) --a;  // the option with its value
    let b = 0;
    while (b < words[0].length - a && b < words[1].length - a &&
           words[0][words[0].length - 1 - b] === words[1][words[1].length - 1 - b]) ++b;
    for (const k of [0, 1]) {
      const differ = words[k].slice(a, words[k].length - b).join(' ');
      names[k] += differ ? ' ' + (differ.length > 40 ? differ.slice(0, 39) + '\u2026' : differ) : ' (P' + (k + 1) + ')';
    }
  }
  return p => names[p - 1];
})();
// "1 stone", "2 stones".
const count = (n, one, many) => n + ' ' + (n === 1 ? one : many || one + 's');

// A game's shots, decoded from the compact form once: each path point is the step in
// millimetres from the one before.
function shotsOf(g) {
  if (g.shots) return g.shots;
  g.shots = [];
  if (!g.detail) return g.shots;
  for (const s of JSON.parse(g.detail.textContent)) {
    for (const p of s.path.stones) {
      const xy = [];
      let x = 0, y = 0;
      for (let k = 0; k + 1 < p.mm.length; k += 2) {
        x += p.mm[k];
        y += p.mm[k + 1];
        xy.push([x / 1000, y / 1000]);
      }
      p.xy = xy;
    }
    s.error = { vx: s.executed.vx - s.requested.vx, vy: s.executed.vy - s.requested.vy };
    g.shots.push(s);
  }
  return g.shots;
}

function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
  if (text !== undefined) e.textContent = text;
  return e;
}
const svg = Sheet.svg;
const fmt = (v, d) => (v === null || v === undefined ? '-' : typeof v === 'string' ? v : Number(v).toFixed(d));
const signed = (v, d) => (typeof v === 'number' && v >= 0 ? '+' : '') + fmt(v, d);

// Player (1, 2) of a colour in a game: player 1 is black in the odd game of a pair.
function blackPlayer(g) {
  return g.result ? g.result.black : (g.number % 2 === 1 ? 1 : 2);
}
function playerOfColour(g, colour) {
  const b = blackPlayer(g);
  return colour === 'black' ? b : 3 - b;
}
// Colour with the hammer in an end: from its end line, else from a shot of it (the
// side without the hammer throws the even stones).
function hammerOf(g, end) {
  const e = g.ends.get(end);
  if (e) return e.hammer;
  const s = shotsOf(g).find(x => x.end === end);
  if (!s) return 'white';
  const other = s.colour === 'black' ? 'white' : 'black';
  return s.shot % 2 === 0 ? other : s.colour;
}
function ownerOf(g, end, stone) {
  const hammer = hammerOf(g, end);
  const first = hammer === 'black' ? 'white' : 'black';
  return playerOfColour(g, stone % 2 === 0 ? first : hammer);
}
function resultText(g) {
  const r = g.result;
  if (!r) return 'unfinished';
  let t = r.winner ? 'P' + r.winner + ' won' : 'draw';
  if (r.reason !== 'normal') t += ' (' + r.reason + ')';
  return t;
}

// ---- header, results and keys -------------------------------------------------------
function eloText(v) {
  return typeof v === 'string' ? v : signed(v, 1);
}
function drawHeader() {
  const h = document.getElementById('match');
  document.title = 'P1 ' + playerName(1) + ' against P2 ' + playerName(2) + ' (' + count(gameNumbers.length, 'game') + ') - match viewer';
  h.appendChild(el('h1', {}, 'P1 ' + playerName(1) + ' against P2 ' + playerName(2)));
  if (totals) {
    // A null Elo is infinite (every pair won or lost): its sign comes from the score. A
    // null LOS means no spread (every pair alike): no interval and no LOS then.
    const elo = totals.elo === null ? (totals.score > 0.5 ? '+inf' : '-inf') : signed(totals.elo, 1);
    const spread = totals.los !== null;
    const interval = !spread ? 'n/a' : (totals.elo_lo === null ? '-inf' : signed(totals.elo_lo, 1)) + ' to ' +
      (totals.elo_hi === null ? '+inf' : signed(totals.elo_hi, 1));
    const p = totals.players || [];
    let stats = p.map(q => 'P' + q.player + ' ' + q.wins + '-' + q.losses + '-' + q.draws).slice(0, 1).join('') +
      ' (wins-losses-draws) · ' + count(totals.pairs, 'pair') + ' · P1 Elo ' + elo + ' (95%: ' + interval + '), LOS ' +
      (spread ? fmt(100 * totals.los, 1) + '%' : 'n/a');
    if (totals.sprt) stats += ' · LLR ' + fmt(totals.sprt.llr, 2) + ' [' + fmt(totals.sprt.lower, 2) + ', ' +
      fmt(totals.sprt.upper, 2) + ']: ' + totals.sprt.verdict;
    h.appendChild(el('div', { class: 'stats' }, stats));
  }
  const about = document.getElementById('about-body');
  const settings = [];
  if (header.games !== undefined) settings.push(count(header.games, 'game') + ' (' + count(header.pairs, 'pair') + ')');
  if (header.ends !== undefined) settings.push(count(header.ends, 'end'));
  (header.players || []).forEach(q => settings.push('P' + q.player + ' ' + (q.time_ms / 1000) + ' s per game'));
  if (header.noise !== undefined) settings.push('noise ' + header.noise + ', seed ' + header.seed);
  if (header.book) settings.push('book ' + header.book.file + ' (' + header.book.entries + ' entries)');
  if (header.referee) settings.push('referee ' + header.referee.version + ' (' + header.referee.commit + ')');
  about.appendChild(el('div', { class: 'settings' }, settings.join(' · ')));
  (header.players || []).forEach(q => about.appendChild(el('div', { class: 'settings' }, 'P' + q.player + ': ' + q.command)));
  if (totals) {
    const t = el('table', { id: 'results' });
    const head = el('tr');
    ['player', 'wins', 'losses', 'draws', 'points', 'ms per shot', 'forfeits'].forEach(c => head.appendChild(el('th', { scope: 'col' }, c)));
    t.appendChild(head);
    for (const q of totals.players) {
      const r = el('tr');
      r.appendChild(el('th', { scope: 'row' }, 'P' + q.player + ' ' + q.name));
      [q.wins, q.losses, q.draws, q.points, q.shots ? fmt(q.think_ms / q.shots, 2) : '-', q.forfeits]
        .forEach(c => r.appendChild(el('td', {}, String(c))));
      t.appendChild(r);
    }
    about.appendChild(t);
    if (totals.pentanomial)
      about.appendChild(el('div', { class: 'settings' }, 'P1\'s points per pair 0 / 0.5 / 1 / 1.5 / 2: ' + totals.pentanomial.join(' ')));
  }
  about.appendChild(el('div', { class: 'settings' },
    'Keys: left and right arrows step through the shots (across games), Home and End jump to the first and last shot, ' +
    'space starts and stops autoplay, O shows the other game of the pair at the same shot, N and P the next and ' +
    'previous game of the list, A shows or hides the candidates a player weighed (when it kept its analysis); ' +
    'in the list of games the up and down arrows move.'));
  about.appendChild(el('div', { class: 'settings' }, 'Opened as match.html?board=http://127.0.0.1:8765/ (the address of a ' +
    'running scripts/board), each shot links to the analysis board at the position it was thrown from.'));
  if (SUMMARY.detail !== 'all')
    about.appendChild(el('div', { class: 'settings' }, 'This page replays the shots of ' +
      (SUMMARY.detail === 'listed' ? 'the games asked for' : 'the first games only (the match is large)') +
      '; "referee view DIR --games LIST" writes one for other games, e.g. --games 101-140.'));
}

// ---- the game picker ------------------------------------------------------------------
let visible = gameNumbers.slice();
function pairRange(text) {
  const m = /^\s*(\d+)\s*(?:-\s*(\d+))?\s*$/.exec(text);
  if (!m) return null;
  return [Number(m[1]), Number(m[2] || m[1])];
}
function passes(g) {
  const want = document.getElementById('filter-result').value;
  const r = g.result;
  if (want === '1' || want === '2') { if (!r || r.winner !== Number(want)) return false; }
  else if (want === 'draw') { if (!r || r.winner !== null) return false; }
  else if (want === 'forfeit') { if (!r || r.reason === 'normal') return false; }
  else if (want === 'book') { if (!r || r.book_entry === null || r.book_entry === undefined) return false; }
  const range = pairRange(document.getElementById('filter-pair').value) || null;
  const pair = Math.floor((g.number + 1) / 2);
  return !range || (pair >= range[0] && pair <= range[1]);
}
function drawPicker() {
  const table = document.getElementById('games');
  table.replaceChildren();
  const head = el('tr');
  ['game', 'pair', 'black', 'white', 'score', 'result'].forEach(c => head.appendChild(el('th', { scope: 'col' }, c)));
  const thead = el('thead');
  thead.appendChild(head);
  table.appendChild(thead);
  const body = el('tbody');
  const pairText = document.getElementById('filter-pair');
  const badPairs = pairText.value.trim() !== '' && !pairRange(pairText.value);
  pairText.setAttribute('aria-invalid', badPairs ? 'true' : 'false');
  visible = gameNumbers.filter(n => passes(games.get(n)));
  for (const n of visible) {
    const g = games.get(n);
    const r = g.result;
    const row = el('tr', { class: 'game', id: 'game-row-' + n, 'data-game': n, tabindex: '-1' });
    row.appendChild(el('th', { scope: 'row', class: g.detail ? '' : 'nodetail' }, String(n)));
    row.appendChild(el('td', {}, String(Math.floor((n + 1) / 2))));
    row.appendChild(el('td', {}, 'P' + playerOfColour(g, 'black')));
    row.appendChild(el('td', {}, 'P' + playerOfColour(g, 'white')));
    row.appendChild(el('td', { class: 'final' }, r ? r.score.black + ':' + r.score.white : '-'));
    row.appendChild(el('td', {}, resultText(g) + (r && r.book_entry ? ' · book ' + r.book_entry : '') + (g.detail ? '' : ' · no shots')));
    row.addEventListener('click', () => show(n, -1, false));
    body.appendChild(row);
  }
  table.appendChild(body);
  document.getElementById('filter-count').textContent = (badPairs ? 'pairs: a number or a range such as 10-20, not "' +
    pairText.value.trim() + '"; ' : '') + visible.length + ' of ' + count(gameNumbers.length, 'game');
  markPicker();
}
// Marks the shown game and its partner; the shown game's row is the one Tab reaches.
function markPicker() {
  const n = current.game;
  const partner = n % 2 === 1 ? n + 1 : n - 1;
  for (const row of document.querySelectorAll('#games tr.game')) {
    const k = Number(row.dataset.game);
    row.classList.toggle('selected', k === n);
    row.classList.toggle('partner', k === partner);
    row.setAttribute('aria-selected', k === n ? 'true' : 'false');
    row.tabIndex = -1;
  }
  const row = document.getElementById('game-row-' + n) || document.querySelector('#games tr.game');
  if (!row) return;
  row.tabIndex = 0;
  // Scrolls the list only, never the page.
  const box = document.getElementById('games-box');
  const top = row.offsetTop - box.clientHeight / 2;
  if (row.offsetTop < box.scrollTop + 20 || row.offsetTop > box.scrollTop + box.clientHeight - 20) box.scrollTop = Math.max(0, top);
}
function moveInList(delta, focus) {
  if (!visible.length) return;
  const k = visible.indexOf(current.game);
  const next = visible[k < 0 ? 0 : Math.max(0, Math.min(visible.length - 1, k + delta))];
  show(next, -1, false);
  if (focus) document.getElementById('game-row-' + next).focus({ preventScroll: true });
}
document.getElementById('games').addEventListener('keydown', e => {
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') moveInList(e.key === 'ArrowDown' ? 1 : -1, true);
  else if (e.key === 'PageDown' || e.key === 'PageUp') moveInList(e.key === 'PageDown' ? 20 : -20, true);
  else if (e.key === 'Enter') show(Number(e.target.dataset.game), -1, false);
  else return;
  e.preventDefault();
  e.stopPropagation();
});
document.getElementById('filter-result').addEventListener('change', drawPicker);
document.getElementById('filter-pair').addEventListener('input', drawPicker);

// ---- Elo and LLR after each game ------------------------------------------------------
function drawCharts() {
  const box = document.getElementById('charts');
  const st = SUMMARY.statistics;
  if (!st || !st.rows.length) return;
  const rows = st.rows.map(r => ({ game: r[0], pairs: r[1], elo: r[2], lo: r[3], hi: r[4], llr: r[5] }));
  const W = 300, H = 90, last = rows[rows.length - 1].game, first = rows[0].game;
  const x = n => 30 + (W - 36) * (last === first ? 0.5 : (n - first) / (last - first));
  // An infinite Elo sits on the chart's edge, with its sign in the text.
  // The scale holds the interval too (up to 800 Elo: beyond, it stands on the edge).
  const finite = rows.flatMap(r => [r.elo, r.lo, r.hi]).filter(v => typeof v === 'number');
  const span = Math.min(800, Math.max(50, ...finite.map(Math.abs)));
  const yElo = v => (typeof v === 'number' ? H / 2 - (H / 2 - 6) * Math.max(-span, Math.min(span, v)) / span :
    v === '+inf' ? 4 : v === '-inf' ? H - 4 : null);
  const chart = (label, describe, lines, ticks, band) => {
    box.appendChild(el('div', { class: 'label' }, label));
    const s = svg('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H, role: 'img', 'aria-label': describe });
    for (const [y, text] of ticks) {
      s.appendChild(svg('line', { x1: 30, x2: W - 6, y1: y, y2: y, stroke: '#ccc', 'stroke-width': 1, 'stroke-dasharray': '3 3' }));
      const t = svg('text', { x: 2, y: y + 3, 'font-size': 9, fill: '#666' });
      t.textContent = text;
      s.appendChild(t);
    }
    if (band) s.appendChild(svg('polygon', { class: 'band', points: band.map(p => p.join(',')).join(' '), fill: '#ddd', stroke: 'none' }));
    for (const [pts, colour] of lines)
      s.appendChild(svg('polyline', { points: pts.filter(p => p[1] !== null).map(p => p.join(',')).join(' '), fill: 'none', stroke: colour, 'stroke-width': 1.5 }));
    const marker = svg('line', { class: 'now', y1: 0, y2: H, stroke: '#2d6cdf', 'stroke-width': 1 });
    s.appendChild(marker);
    box.appendChild(s);
    return marker;
  };
  const end = rows[rows.length - 1];
  markers.push(chart('P1 Elo after each game (95% interval shaded grey), last ' + eloText(end.elo),
    'P1 Elo after each game; after the last: ' + eloText(end.elo) + ', interval ' + eloText(end.lo) + ' to ' + eloText(end.hi),
    [[rows.map(r => [x(r.game), yElo(r.elo)]), '#2d6cdf']],
    [[yElo(span), '+' + Math.round(span)], [yElo(0), '0'], [yElo(-span), '-' + Math.round(span)]],
    // The interval where both of its ends are known (a game before the first pair has none).
    (() => {
      const known = rows.filter(r => yElo(r.lo) !== null && yElo(r.hi) !== null && r.lo !== 'n/a' && r.hi !== 'n/a');
      return known.map(r => [x(r.game), yElo(r.lo)]).concat(known.slice().reverse().map(r => [x(r.game), yElo(r.hi)]));
    })()));
  // The LLR only for a match played with a sequential test.
  if (!header.sprt) { chartX = x; return; }
  const llrs = rows.map(r => r.llr).filter(v => typeof v === 'number');
  const lim = Math.max(st.upper, -st.lower, ...llrs.map(Math.abs)) * 1.1;
  const yLlr = v => (typeof v === 'number' ? H / 2 - (H / 2 - 4) * v / lim : null);
  markers.push(chart('LLR after each game (elo0=' + st.elo0 + ', elo1=' + st.elo1 + '; bounds dashed), last ' + fmt(end.llr, 2),
    'log-likelihood ratio after each game; after the last: ' + fmt(end.llr, 2) + ', bounds ' + fmt(st.lower, 2) + ' and ' + fmt(st.upper, 2),
    [[rows.map(r => [x(r.game), yLlr(r.llr)]), '#c0392b']],
    [[yLlr(st.upper), fmt(st.upper, 2)], [yLlr(0), '0'], [yLlr(st.lower), fmt(st.lower, 2)]]));
  chartX = x;
}
const markers = [];
let chartX = null;
function markCharts() {
  if (!chartX) return;
  for (const m of markers) { m.setAttribute('x1', chartX(current.game)); m.setAttribute('x2', chartX(current.game)); }
}

// ---- the sheet ---------------------------------------------------------------------
// The house to scale; the ice between it and the hog line, where only guards stand, at
// half scale (shaded), so that the house takes most of the picture. Stones keep their
// size; only where they stand moves. Every y drawn goes through sheetY.
// The sheet (shared with the analysis board): the ice beyond the house at half scale.
const SHEET = Sheet.draw(document.getElementById('house'), HOUSE);
const sheetY = SHEET.y;
const VIEW_TOP = SHEET.top, VIEW_BOTTOM = SHEET.bottom;
const houseLayer = SHEET.layer;

// Stones that count: those of the side with the stone nearest the tee that lie in the
// house and nearer than every stone of the other side.
function counting(stones) {
  const d = s => Math.hypot(s.x - TEE[0], s.y - TEE[1]);
  const inHouse = stones.filter(s => d(s) <= HOUSE_RADIUS + RADIUS).sort((a, b) => d(a) - d(b));
  if (!inHouse.length) return new Set();
  const side = inHouse[0].player;
  const out = new Set();
  for (const s of inHouse) { if (s.player !== side) break; out.add(s.stone); }
  return out;
}

// Draws the stones given as [{stone, x, y, player, opacity, rest}] and the traces (each
// up to its `upto` points when given: the path run so far).
function drawStones(stones, traces, counted) {
  houseLayer.replaceChildren();
  for (const t of traces) {
    const xy = t.upto === undefined ? t.xy : t.xy.slice(0, t.upto);
    if (xy.length < 2 && t.upto !== undefined) continue;
    const pts = xy.map(p => p[0] + ',' + sheetY(p[1]).toFixed(4)).join(' ');
    houseLayer.appendChild(svg('polyline', { class: 'trace', points: pts, fill: 'none', stroke: FILL[t.player - 1], 'stroke-width': 0.03, 'stroke-dasharray': '0.08 0.05', opacity: 0.8 }));
  }
  for (const s of stones) {
    const counts = counted && counted.has(s.stone);
    const g = svg('g', { class: 'stone' + (s.rest ? '' : ' moving') + (counts ? ' counting' : ''), 'data-stone': s.stone, 'data-x': s.x, 'data-y': s.y, 'data-player': s.player, opacity: s.opacity });
    const cy = sheetY(s.y);
    if (counts) g.appendChild(svg('circle', { class: 'ring', cx: s.x, cy: cy, r: RADIUS + 0.04, fill: 'none', stroke: '#1a9e3a', 'stroke-width': 0.05 }));
    g.appendChild(svg('circle', { cx: s.x, cy: cy, r: RADIUS, fill: FILL[s.player - 1], stroke: HOUSE.stone_stroke.colour, 'stroke-width': HOUSE.stone_stroke.width }));
    const label = svg('text', { x: s.x, y: cy + 0.045, 'font-size': 0.13, 'text-anchor': 'middle', fill: INK[s.player - 1] });
    label.textContent = String(s.stone + 1);
    g.appendChild(label);
    houseLayer.appendChild(g);
  }
}

// A stone out of play is 0 in the page (the record writes [0, 0]).
const inPlay = p => p !== 0 && !(p[0] === 0 && p[1] === 0);

// Stones at rest after shot index i of the game.
function restStones(g, i) {
  const s = shotsOf(g)[i];
  const out = [];
  s.positions.forEach((p, k) => {
    if (inPlay(p)) out.push({ stone: k, x: p[0], y: p[1], player: ownerOf(g, s.end, k), opacity: 1, rest: true });
  });
  return out;
}
// Position before shot i: the previous shot's when it belongs to the same end; for the
// first shot of an end (stones placed by a book entry) the earlier stones where the shot
// found them: a moved one at the start of its path, the others where they rest after it.
function beforeStones(g, i) {
  const shots = shotsOf(g);
  if (i < 0 || i >= shots.length) return [];
  if (i > 0 && shots[i - 1].end === shots[i].end) return restStones(g, i - 1);
  const s = shots[i];
  const paths = new Map(s.path.stones.map(p => [p.stone, p]));
  const out = [];
  for (let k = 0; k < s.shot; ++k) {
    const p = paths.has(k) ? paths.get(k).xy[0] : s.positions[k];
    if (inPlay(p)) out.push({ stone: k, x: p[0], y: p[1], player: ownerOf(g, s.end, k), opacity: 1, rest: true });
  }
  return out;
}
// The position shown at shot index i (-1: before the first shot, with the book's stones).
function shownStones(g, i) {
  return i < 0 ? beforeStones(g, 0) : restStones(g, i);
}

function describeStones(stones, counted) {
  const p = document.getElementById('stones-text');
  if (!stones.length) { p.textContent = 'No stone in play.'; return; }
  const d = s => Math.hypot(s.x - TEE[0], s.y - TEE[1]);
  const parts = stones.slice().sort((a, b) => d(a) - d(b)).map(s => {
    const where = d(s) <= HOUSE_RADIUS + RADIUS ? fmt(d(s), 2) + ' m from the tee' :
      (s.y > TEE[1] ? fmt(s.y - TEE[1], 1) + ' m short of the tee, ' : 'behind the tee, ') + fmt(Math.abs(s.x - TEE[0]), 2) + ' m off the centre line';
    return 'stone ' + (s.stone + 1) + ' of P' + s.player + ' (' + COLOUR_NAME[s.player - 1] + '), ' + where + (counted.has(s.stone) ? ', counting' : '');
  });
  p.textContent = count(stones.length, 'stone') + ' in play, nearest the tee first: ' + parts.join('; ') + '.';
}

// ---- the game's scoreboard, the end's stones, the shot ---------------------------------
// Ends shown up to the one in play; the end in play shows its score only once its last
// stone is shown, and the later ones stay empty.
function drawBoard(g, i) {
  const t = document.getElementById('board');
  t.replaceChildren();
  const shots = shotsOf(g);
  const ends = [...g.ends.keys()].sort((a, b) => a - b);
  const s = i >= 0 ? shots[i] : shots[0];
  const nowEnd = !g.detail ? Infinity : s ? s.end : Infinity;
  const endOver = !g.detail || !s || (i >= 0 && (i + 1 >= shots.length || shots[i + 1].end !== s.end));
  const known = e => e < nowEnd || (e === nowEnd && endOver) || g.ends.get(e).from_book;
  t.appendChild(el('caption', {}, 'game ' + g.number + ' (pair ' + Math.floor((g.number + 1) / 2) + '), end by end'));
  const head = el('tr');
  head.appendChild(el('th', { scope: 'col' }, 'player'));
  ends.forEach(e => head.appendChild(el('th', { scope: 'col', class: g.ends.get(e).from_book ? 'book' : '' }, String(e))));
  head.appendChild(el('th', { scope: 'col' }, 'total'));
  t.appendChild(head);
  let lastKnown = null;
  for (const e of ends) if (known(e)) lastKnown = g.ends.get(e);
  for (const colour of ['black', 'white']) {
    const row = el('tr');
    const p = playerOfColour(g, colour);
    const name = el('th', { scope: 'row', class: 'name' });
    name.appendChild(el('span', { class: 'swatch', style: 'background:' + FILL[p - 1] }));
    name.appendChild(document.createTextNode('P' + p + ' ' + playerName(p) + ' (' + colour + ')'));
    row.appendChild(name);
    for (const e of ends) {
      const line = g.ends.get(e);
      const cls = ['end-score'];
      // The hammer of a later end would tell who scored this one.
      if (line.hammer === colour && e <= nowEnd) cls.push('hammer');
      if (line.from_book) cls.push('book');
      if (e === nowEnd) cls.push('current');
      row.appendChild(el('td', { class: cls.join(' '), 'data-end': e, 'data-colour': colour }, known(e) ? String(line.score[colour]) : ''));
    }
    const total = !g.detail && g.result ? g.result.score[colour] : lastKnown ? lastKnown.total[colour] : 0;
    row.appendChild(el('td', { class: 'total', 'data-colour': colour }, String(total)));
    t.appendChild(row);
  }
  // The score progression: the game's score after each end known so far.
  const progress = el('tr');
  progress.appendChild(el('th', { scope: 'row', class: 'name' }, 'after the end, black:white'));
  for (const e of ends) { const l = g.ends.get(e); progress.appendChild(el('td', {}, known(e) ? l.total.black + ':' + l.total.white : '')); }
  progress.appendChild(el('td', {}, ''));
  t.appendChild(progress);
  const notes = [];
  if (ends.some(e => g.ends.get(e).from_book))
    notes.push('Grey ends were not played: the game starts from book entry ' + g.result.book_entry + ', and these ends are made up to reach its score and hammer.');
  notes.push('◆ the hammer (the last stone of the end).');
  if (!g.detail) notes.push('This page has no shots of this game: "referee view DIR --games ' + g.number + '" writes one that has.');
  document.getElementById('board-note').textContent = notes.join(' ');
}

// What shot k of a game cost its player by the player's own estimates: `before` its
// estimate when it asked, `after` the next estimate of either player (as this player's
// chance) or the game's result. A fall is told apart: `luck` when the stone came to rest
// more than LUCK_M from where the shot asked for would have rested without execution
// error (or one of the two left play and the other did not), else `choice`: the stone
// went where it was sent and the position was still worse than the player thought.
const LUCK_M = 0.3, LOSS_MARK = 0.05;
function shotLoss(g, k) {
  const shots = shotsOf(g);
  const s = shots[k];
  if (!s || !s.an || typeof s.an.wp !== 'number') return null;
  let after = null;
  const next = shots.slice(k + 1).find(t => t.an && typeof t.an.wp === 'number');
  if (next) after = next.player === s.player ? next.an.wp : 1 - next.an.wp;
  else if (g.result) after = g.result.winner === null ? 0.5 : g.result.winner === s.player ? 1 : 0;
  if (after === null) return null;
  const loss = s.an.wp - after;
  const asked = s.an.rest, got = s.positions[s.shot];
  const out = p => !Array.isArray(p) || !inPlay(p);
  const missed = asked === null || asked === undefined ? false : out(asked) !== out(got) ||
    (!out(asked) && Math.hypot(asked[0] - got[0], asked[1] - got[1]) > LUCK_M);
  return { before: s.an.wp, after: after, loss: loss, why: missed ? 'luck' : 'choice' };
}
function drawEndShots(g, i) {
  const list = document.getElementById('end-shots');
  list.replaceChildren();
  const shots = shotsOf(g);
  const s = shots[Math.max(0, i)];
  if (!s) return;
  shots.forEach((t, k) => {
    if (t.end !== s.end) return;
    const li = el('li');
    const lost = shotLoss(g, k);
    const marked = lost && lost.loss >= LOSS_MARK;
    const b = el('button', { 'aria-label': 'end ' + t.end + ', stone ' + (t.shot + 1) + ' by P' + t.player, style: 'background:' + FILL[t.player - 1] + ';color:' + INK[t.player - 1] },
      String(t.shot + 1) + (marked ? (lost.why === 'luck' ? '~' : '?') : ''));
    if (lost) {
      Object.assign(b.dataset, { before: lost.before.toFixed(4), after: lost.after.toFixed(4), why: lost.why });
      b.title = 'P' + t.player + ' gave itself ' + pct(lost.before) + ' before this stone and ' + pct(lost.after) + ' after it' +
        (marked ? (lost.why === 'luck' ? ': the stone rested away from where it was sent (execution error): bad luck'
          : ': the stone went where it was sent: the choice cost it') : '');
      if (marked) b.classList.add('lost-' + lost.why);
    }
    if (k === i) b.setAttribute('aria-current', 'true');
    b.addEventListener('click', () => show(g.number, k, false));
    li.appendChild(b);
    list.appendChild(li);
  });
}

function drawShotInfo(g, i) {
  const where = document.getElementById('where');
  const table = document.getElementById('shot');
  table.replaceChildren();
  const shots = shotsOf(g);
  const r = g.result;
  const book = r && r.book_entry ? ' (book entry ' + r.book_entry + ')' : '';
  if (!g.detail) {
    where.textContent = 'game ' + g.number + ': ' + resultText(g) + ', no shots in this page';
    return;
  }
  if (i < 0) {
    const placed = beforeStones(g, 0).length;
    where.textContent = 'game ' + g.number + ': before the first shot' + book + (placed ? ', ' + count(placed, 'stone') + ' placed by the book' : '') + ' (' + count(shots.length, 'shot') + ')';
    return;
  }
  const s = shots[i];
  where.textContent = 'game ' + g.number + ', end ' + s.end + ', stone ' + (s.shot + 1) + ' of 16 (shot ' + (i + 1) + ' of ' + shots.length + ')' + book;
  const row = (k, v) => {
    const tr = el('tr');
    tr.appendChild(el('th', { scope: 'row' }, k));
    tr.appendChild(el('td', {}, v));
    table.appendChild(tr);
  };
  const v = q => 'vx ' + fmt(q.vx, 4) + ', vy ' + fmt(q.vy, 4) + ' m/s' + (q.spin !== undefined ? ', spin ' + q.spin : '');
  row('thrown by', 'P' + s.player + ' ' + playerName(s.player) + ' (' + s.colour + ')');
  row('requested', v(s.requested));
  row('executed', v(s.executed));
  row('execution error', v(s.error) + ' (' + fmt(Math.hypot(s.error.vx, s.error.vy), 4) + ' m/s)');
  row('thinking time', fmt(s.time_ms, 0) + ' ms');
  if (s.guard_rule) row('free guard zone', 'the shot removed a guard: stones put back, the thrown stone taken out');
  drawAnalysis(s, row);
}

// ---- what the player was thinking (its analysis file, when it kept one) ----------------
const pct = v => (typeof v === 'number' ? fmt(100 * v, 1) + '%' : '-');
const restText = r => (r === 0 ? 'out of play' : Array.isArray(r) ? fmt(r[0], 2) + ', ' + fmt(r[1], 2) : '-');
const SOURCE = { opening: 'opening rule', killer: 'decisive take-out (no search)', search: 'search', fallback: 'fallback' };
// The iterations a shot of a player run with --nodes N (its budget is then no time).
function nodesOf(p) {
  const q = (header.players || [])[p - 1];
  const m = q && /(?:^|\s)--nodes[ =](\d+)/.exec(q.command || '');
  return m ? Number(m[1]) : null;
}
// How shot s was chosen, as rows of the shot's table.
function drawAnalysis(s, row) {
  const a = s.an;
  if (!a) return;
  row('chosen by', SOURCE[a.src] || a.src);
  const nodes = nodesOf(s.player);
  if (a.src === 'search') {
    if (nodes !== null) row('budget, used', count(nodes, 'iteration') + ' a shot (--nodes), ' + fmt(a.used, 0) + ' ms');
    else if (a.budget !== null) row('budget, used', fmt(a.budget, 0) + (a.budget_unit ? ' iterations' : ' ms') + ', ' + fmt(a.used, 0) + ' ms');
  } else if (a.used !== null) {
    row('time used', fmt(a.used, 0) + ' ms');
  }
  if (a.it) row('iterations', String(a.it));
  if (a.wp !== null) row('P' + s.player + ' wins (its estimate)', pct(a.wp) + (a.pts !== null ? ', ' + signed(a.pts, 2) + ' points expected from the end' : ''));
}
// The shot whose candidates were weighed over the position shown at shot index i (-1:
// before the first): the next one, when it starts from that position.
function nextAnalysed(g, i) {
  const shots = shotsOf(g);
  const next = shots[i + 1];
  if (!next || !next.an || (i >= 0 && shots[i].end !== next.end)) return null;
  return next;
}
// The rank (from 0) of the candidate the player then threw: the one of its spin nearest
// the requested velocity (the search refines the shot within its region), when it is
// near enough to be that one; -1 for none.
function chosenRank(s) {
  let best = -1, bestD = 0.3;
  s.an.c.forEach((c, k) => {
    if (c[0] === null || c[1] === null || c[2] !== s.requested.spin) return;
    const d = Math.hypot(c[0] - s.requested.vx, c[1] - s.requested.vy);
    if (d < bestD) { best = k; bestD = d; }
  });
  return best;
}
function drawCandidates(g, i) {
  const table = document.getElementById('candidates');
  table.replaceChildren();
  const s = nextAnalysed(g, i);
  if (!s || !s.an.c.length) return;
  const chosen = chosenRank(s);
  table.appendChild(el('caption', {}, 'Next, stone ' + (s.shot + 1) + ': the candidates P' + s.player + ' weighed over the stones shown, best first' +
    (s.an.it ? ' (' + count(s.an.it, 'iteration') + ')' : '') + '. Weight: its share of the search, visits counted with the older ones ' +
    'worth less; k: a region around a take-out of a stone; bold: the shot thrown. A hides them on the sheet.'));
  const head = el('tr');
  ['#', 'vx, vy m/s', 'spin', 'weight', 'wins', 'points', 'would rest at'].forEach(c => head.appendChild(el('th', { scope: 'col' }, c)));
  table.appendChild(head);
  s.an.c.forEach((c, k) => {
    const tr = el('tr', { class: 'candidate' + (k === chosen ? ' chosen' : ''), 'data-rank': k + 1, 'data-wp': c[4] === null ? '' : c[4], 'data-visits': c[3] === null ? '' : c[3] });
    [String(k + 1) + (c[6] ? ' k' : ''), fmt(c[0], 3) + ', ' + fmt(c[1], 3), fmt(c[2], 0), fmt(c[3], 1), pct(c[4]), c[5] === null ? '-' : signed(c[5], 2), restText(c[7])]
      .forEach(v => tr.appendChild(el('td', {}, v)));
    table.appendChild(tr);
  });
}

// Where the candidates of the next shot would rest, over the position they were weighed
// on: a cross at each, its rank and win probability in a column at the edge of the sheet
// with fewer stones, joined to it by a thin line; the shot thrown ringed. Hidden with A.
let marksShown = true;
const marksLayer = svg('g', { class: 'marks' });
document.getElementById('house').appendChild(marksLayer);
const MARK_INK = '#7a1010';
function drawMarks(g, i, stones) {
  marksLayer.replaceChildren();
  const s = nextAnalysed(g, i);
  if (!s || !marksShown) return;
  const W = HOUSE.sheet_width;
  const chosen = chosenRank(s);
  const placed = s.an.c.map((c, k) => ({ c: c, k: k, r: c[7] })).filter(m => Array.isArray(m.r));
  if (placed.length) {
    const ys = placed.map(m => sheetY(m.r[1]));
    const step = 0.2;
    const top = Math.max(VIEW_TOP + 0.15, Math.min(Math.min(...ys) - step * (placed.length - 1) / 2, VIEW_BOTTOM - 0.05 - step * (placed.length - 1)));
    const bottom = top + step * (placed.length - 1);
    // The side whose outer metre has fewer stones beside the labels.
    const beside = side => (stones || []).filter(q => (side === 'left' ? q.x < 1.0 : q.x > W - 1.0) &&
      sheetY(q.y) > top - 0.3 && sheetY(q.y) < bottom + 0.3).length;
    const left = beside('left') < beside('right');
    const column = left ? 0.06 : W - 0.06;
    placed.sort((a, b) => a.r[1] - b.r[1]).forEach((m, n) => {
      const [x, y] = m.r;
      const c = m.c;
      const cy = sheetY(y);
      const ly = top + step * n;
      const g = svg('g', { class: 'cand-mark' + (m.k === chosen ? ' chosen' : ''), 'data-rank': m.k + 1, 'data-wp': c[4] === null ? '' : c[4], 'data-visits': c[3] === null ? '' : c[3], 'data-x': x, 'data-y': y });
      for (const e of Sheet.cross(x, cy, MARK_INK)) g.appendChild(e);
      g.appendChild(svg('line', { x1: x, y1: cy, x2: column + (left ? 0.45 : -0.45), y2: ly - 0.05, stroke: MARK_INK, 'stroke-width': 0.008, opacity: 0.6 }));
      const t = svg('text', { class: 'cand-label', x: column, y: ly, 'font-size': 0.15, fill: MARK_INK, 'text-anchor': left ? 'start' : 'end', 'font-weight': m.k === chosen ? 'bold' : 'normal' });
      t.textContent = '#' + (m.k + 1) + ' ' + pct(c[4]);
      g.appendChild(t);
      marksLayer.appendChild(g);
    });
  }
  // The shot thrown, without its execution error: black dashes on a white ring show on
  // the ice, every ring and either stone.
  const r = s.an.rest;
  if (Array.isArray(r)) {
    const m = svg('g', { class: 'chosen-mark', 'data-x': r[0], 'data-y': r[1] });
    m.appendChild(svg('circle', { cx: r[0], cy: sheetY(r[1]), r: RADIUS, fill: 'none', stroke: '#fff', 'stroke-width': 0.05 }));
    m.appendChild(svg('circle', { class: 'ring', cx: r[0], cy: sheetY(r[1]), r: RADIUS, fill: 'none', stroke: '#111', 'stroke-width': 0.03, 'stroke-dasharray': '0.06 0.04' }));
    marksLayer.appendChild(m);
  }
}

// Black's win probability over the game's shots, from each player's own estimates (the
// side to move's, turned to black's), ends marked; a click shows that shot. Below, the
// largest falls of a player's estimate between two of its requests: the shots that
// turned the game for it.
function winSeries(g) {
  if (g.series !== undefined) return g.series;
  const shots = shotsOf(g);
  const series = { 1: [], 2: [] };
  shots.forEach((s, i) => {
    if (s.an && typeof s.an.wp === 'number') series[s.player].push({ i: i, black: s.colour === 'black' ? s.an.wp : 1 - s.an.wp, own: s.an.wp });
  });
  g.series = series[1].length || series[2].length ? series : null;
  // The game ends at its result: 1 for the winner, 0 for the loser, a half each in a draw.
  if (g.series && g.result && shots.length) {
    const black = g.result.winner === null ? 0.5 : g.result.winner === blackPlayer(g) ? 1 : 0;
    for (const p of [1, 2])
      if (series[p].length) {
        const own = p === blackPlayer(g) ? black : 1 - black;
        series[p].push({ i: shots.length - 1, black: black, own: own, result: true });
      }
  }
  return g.series;
}
const SERIES_INK = ['#b8860b', '#333'];
let graphX = null;
function drawThinking(g) {
  const box = document.getElementById('thinking');
  box.replaceChildren();
  graphX = null;
  const series = winSeries(g);
  if (!series) return;
  const shots = shotsOf(g);
  const W = 330, H = 110, L = 26, R = 4, T = 6, B = 14;
  const x = i => L + (W - L - R) * (shots.length > 1 ? i / (shots.length - 1) : 0.5);
  const y = p => T + (H - T - B) * (1 - p);
  box.appendChild(el('div', { class: 'label' }, 'Black\'s win probability, each player\'s own estimate before its shots (click to go there)'));
  const s = svg('svg', { id: 'wp-graph', width: W, height: H, viewBox: '0 0 ' + W + ' ' + H, role: 'img', 'aria-label': 'black\'s win probability over the shots of game ' + g.number });
  for (const [p, t] of [[1, '100%'], [0.5, '50%'], [0, '0%']]) {
    s.appendChild(svg('line', { x1: L, x2: W - R, y1: y(p), y2: y(p), stroke: '#ccc', 'stroke-dasharray': '3 3' }));
    const label = svg('text', { x: 1, y: y(p) + 3, 'font-size': 9, fill: '#666' });
    label.textContent = t;
    s.appendChild(label);
  }
  shots.forEach((q, i) => {
    if (i > 0 && shots[i - 1].end === q.end) return;
    const at = i > 0 ? (x(i - 1) + x(i)) / 2 : x(0);
    s.appendChild(svg('line', { class: 'end-mark', x1: at, x2: at, y1: T, y2: H - B, stroke: '#999' }));
    const label = svg('text', { x: at + 2, y: H - 3, 'font-size': 9, fill: '#666' });
    label.textContent = 'end ' + q.end;
    s.appendChild(label);
  });
  for (const p of [1, 2]) {
    const pts = series[p];
    if (!pts.length) continue;
    s.appendChild(svg('polyline', { class: 'wp-line', 'data-player': p, points: pts.map(q => x(q.i) + ',' + y(q.black)).join(' '), fill: 'none', stroke: SERIES_INK[p - 1], 'stroke-width': 1.5 }));
    for (const q of pts) {
      const point = q.result
        ? svg('rect', { class: 'wp-result', 'data-player': p, 'data-shot': q.i + 1, 'data-black': q.black, x: x(q.i) - 2.5, y: y(q.black) - 2.5, width: 5, height: 5, fill: SERIES_INK[p - 1] })
        : svg('circle', { class: 'wp-point', 'data-player': p, 'data-shot': q.i + 1, 'data-black': q.black, cx: x(q.i), cy: y(q.black), r: 2.2, fill: SERIES_INK[p - 1] });
      const at = shots[q.i];
      const tip = svg('title', {});
      tip.textContent = q.result ? 'the result: P' + p + ' ' + (q.own === 1 ? 'won' : q.own === 0 ? 'lost' : 'drew')
        : 'before shot ' + (q.i + 1) + ' (end ' + at.end + ', stone ' + (at.shot + 1) + '): P' + p + ' gave itself ' + pct(q.own) + ', black ' + pct(q.black);
      point.appendChild(tip);
      s.appendChild(point);
    }
  }
  const marker = svg('line', { id: 'wp-now', y1: T, y2: H - B, stroke: '#2d6cdf' });
  s.appendChild(marker);
  s.addEventListener('click', e => {
    const box = s.getBoundingClientRect();
    const at = (e.clientX - box.left) * W / box.width;
    let best = 0;
    shots.forEach((q, i) => { if (Math.abs(x(i) - at) < Math.abs(x(best) - at)) best = i; });
    stopAutoplay();
    show(g.number, best, false);
  });
  box.appendChild(s);
  graphX = x;
  const key = el('div', { class: 'label' });
  for (const p of [1, 2]) if (series[p].length) {
    key.appendChild(el('span', { class: 'swatch', style: 'background:' + SERIES_INK[p - 1] }));
    key.appendChild(document.createTextNode('P' + p + ' ' + playerName(p) + '  '));
  }
  box.appendChild(key);
  // The largest falls of each player's own estimate from one of its requests to the next.
  const drops = [];
  for (const p of [1, 2]) {
    const pts = series[p];
    for (let k = 1; k < pts.length; ++k)
      if (pts[k].own < pts[k - 1].own) drops.push({ player: p, from: pts[k - 1], to: pts[k], size: pts[k - 1].own - pts[k].own });
  }
  drops.sort((a, b) => b.size - a.size);
  const top = drops.slice(0, 5).filter(d => d.size >= 0.05);
  if (!top.length) return;
  box.appendChild(el('div', { class: 'label' }, 'Where the game turned: the largest falls of a player\'s own win estimate'));
  const list = el('ol', { id: 'turns' });
  for (const d of top) {
    const li = el('li');
    const last = d.to.result ? d.to.i : d.to.i - 1;
    const at = shots[last];
    const a = el('a', { href: '#game=' + g.number + '&shot=' + (last + 1), 'data-shot': last + 1 },
      'P' + d.player + ' ' + pct(d.from.own) + ' \u2192 ' + pct(d.to.own) + ' after shots ' + (d.from.i + 1) + '\u2013' + (last + 1) +
      ' (end ' + at.end + ', stone ' + (at.shot + 1) + ')');
    li.appendChild(a);
    list.appendChild(li);
  }
  box.appendChild(list);
}
function markThinking(i) {
  const m = document.getElementById('wp-now');
  if (!m || !graphX) return;
  const at = graphX(Math.max(0, i));
  m.setAttribute('x1', at);
  m.setAttribute('x2', at);
}

function drawLegend(g) {
  const box = document.getElementById('legend');
  box.replaceChildren();
  for (const p of [1, 2]) {
    const d = el('div');
    d.appendChild(el('span', { class: 'swatch', style: 'background:' + FILL[p - 1] }));
    const colour = blackPlayer(g) === p ? 'black' : 'white';
    d.appendChild(document.createTextNode('P' + p + ' ' + playerName(p) + ': ' + COLOUR_NAME[p - 1] + ' stones, ' + colour + ' in this game'));
    box.appendChild(d);
  }
  const d = el('div');
  d.appendChild(el('span', { class: 'swatch', style: 'background:#fff;border:2px solid #1a9e3a' }));
  d.appendChild(document.createTextNode('ringed green: the stones that count now'));
  box.appendChild(d);
  if (shotsOf(g).some(t => t.an))
    box.appendChild(el('div', {}, 'the stones of the end: "?" (red) where the thrower\'s own estimate fell ' + (100 * LOSS_MARK) +
      ' points or more though the stone went where it was sent (the choice cost it), "~" (grey) where it fell as the stone ' +
      'rested over ' + LUCK_M + ' m from there (execution error: bad luck)'));
}

// The analysis board's address, when the page was opened as match.html?board=URL: each
// shot then links to the board at the position it was thrown from.
const BOARD = (() => {
  const b = new URLSearchParams(location.search).get('board');
  return b && /^https?:\/\//.test(b) ? b.replace(/#.*$/, '') : null;
})();
// The board's address for the position shot index i (0 when before the first) was thrown
// from: #b=x,y;...&w=...&stone=S&end=E&ends=N&score=B,W&hammer=C (stone and end from 1).
function boardLink(g, i) {
  const shots = shotsOf(g);
  const k = Math.max(0, i);
  if (!BOARD || k >= shots.length) return null;
  const s = shots[k];
  const hammer = hammerOf(g, s.end);
  const first = hammer === 'black' ? 'white' : 'black';
  const xy = { black: [], white: [] };
  for (const b of beforeStones(g, k)) xy[b.stone % 2 === 0 ? first : hammer].push(b.x.toFixed(3) + ',' + b.y.toFixed(3));
  const before = g.ends.get(s.end - 1);
  const score = before ? before.total : { black: 0, white: 0 };
  const ends = Math.max(header.ends || 0, ...[...g.ends.keys()], s.end);
  return { shot: k + 1, href: BOARD + '#b=' + xy.black.join(';') + '&w=' + xy.white.join(';') + '&stone=' + (s.shot + 1) + '&end=' + s.end +
    '&ends=' + ends + '&score=' + score.black + ',' + score.white + '&hammer=' + hammer };
}
function drawLinks(g, i) {
  const box = document.getElementById('links');
  box.replaceChildren();
  const board = boardLink(g, i);
  if (board) box.appendChild(el('a', { id: 'board-link', href: board.href, target: '_blank', rel: 'noopener' }, 'shot ' + board.shot + ' on the analysis board'));
  box.appendChild(el('a', { href: 'record.jsonl' }, 'record'));
  for (const p of [1, 2]) box.appendChild(el('a', { href: 'game' + g.number + '-player' + p + '.stderr' }, 'P' + p + ' stderr, game ' + g.number));
  for (const p of [1, 2])
    if (shotsOf(g).some(s => s.an && s.player === p))
      box.appendChild(el('a', { href: 'game' + g.number + '-player' + p + '.analysis.jsonl' }, 'P' + p + ' analysis'));
}

// ---- animation ---------------------------------------------------------------------
let current = { game: gameNumbers[0], shot: -1 };
let frame = 0;

function pathAt(p, t, dt) {
  const k = t / dt - p.from;
  if (k <= 0) return p.xy[0];
  const last = p.xy.length - 1;
  if (k >= last) return p.xy[last];
  const a = Math.floor(k), f = k - a;
  return [p.xy[a][0] + f * (p.xy[a + 1][0] - p.xy[a][0]), p.xy[a][1] + f * (p.xy[a + 1][1] - p.xy[a][1])];
}
const FADE = 0.6;
function speed() { return Number(document.getElementById('speed').value); }

// Plays shot i of game g from release to rest, then fades out the stones it removed;
// returns how long that takes in milliseconds.
function animate(g, i) {
  const s = shotsOf(g)[i];
  const path = s.path;
  const before = beforeStones(g, i);
  const after = restStones(g, i);
  const counted = counting(after);
  const moving = new Map(path.stones.map(p => [p.stone, p]));
  const duration = Math.max(0, ...path.stones.map(p => (p.from + p.xy.length - 1) * path.dt));
  const traces = path.stones.map(p => ({ xy: p.xy, from: p.from, player: ownerOf(g, s.end, p.stone) }));
  const whole = () => traces.forEach(tr => { delete tr.upto; });
  const removed = before.filter(b => !after.some(a => a.stone === b.stone));
  const rate = speed();
  const start = performance.now();
  const token = ++frame;
  // The next frame, or a timer's where frames do not come (a hidden or headless tab).
  let pending = 0;
  const later = () => {
    const k = ++pending;
    const run = () => { if (k === pending) { ++pending; tick(performance.now()); } };
    requestAnimationFrame(run);
    setTimeout(run, 40);
  };
  function tick(now) {
    if (token !== frame) return;
    const t = ((now - start) / 1000) * rate;
    if (t < duration) {
      const stones = before.filter(b => !moving.has(b.stone));
      for (const tr of traces) tr.upto = Math.max(0, Math.min(tr.xy.length, Math.floor(t / path.dt - tr.from) + 1));
      for (const p of path.stones) {
        const [x, y] = pathAt(p, t, path.dt);
        const gone = p.out && t >= (p.from + p.xy.length - 1) * path.dt;
        if (!gone) stones.push({ stone: p.stone, x: x, y: y, player: ownerOf(g, s.end, p.stone), opacity: 1, rest: false });
      }
      drawStones(stones, traces, null);
      later();
      return;
    }
    const f = (now - start) / 1000 - duration / rate;
    if (f < FADE && (removed.length || path.stones.some(p => p.out))) {
      // The stones out of play fade where they were last seen.
      const ghosts = [];
      for (const p of path.stones)
        if (!after.some(a => a.stone === p.stone)) {
          const q = p.xy[p.xy.length - 1];
          ghosts.push({ stone: p.stone, x: q[0], y: q[1], player: ownerOf(g, s.end, p.stone), opacity: 1 - f / FADE, rest: false });
        }
      for (const b of removed) if (!moving.has(b.stone)) ghosts.push(Object.assign({}, b, { opacity: 1 - f / FADE, rest: false }));
      whole();
      drawStones(after.concat(ghosts), traces, null);
      later();
      return;
    }
    whole();
    drawStones(after, traces, counted);
  }
  later();
  const total = (duration / rate + FADE) * 1000;
  // Frames stop in a hidden tab (and may in a headless one): the shot still ends at rest.
  setTimeout(() => { if (token === frame) { ++frame; whole(); drawStones(after, traces, counted); } }, total + 100);
  return total;
}

// Writes where the house is against the window, for the browser test.
function measure() {
  const r = document.getElementById('house').getBoundingClientRect();
  document.body.setAttribute('data-layout', JSON.stringify({
    house: [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)],
    window: [window.innerWidth, window.innerHeight], scroll: [Math.round(window.scrollX), Math.round(window.scrollY)],
    page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    play: (q => [Math.round(q.left), Math.round(q.top), Math.round(q.right), Math.round(q.bottom)])(document.getElementById('play').getBoundingClientRect()),
    games: (q => [Math.round(q.left), Math.round(q.right)])(document.getElementById('games-box').getBoundingClientRect()),
    graph: (q => q ? [Math.round(q.getBoundingClientRect().top), Math.round(q.getBoundingClientRect().bottom)] : null)(document.getElementById('wp-graph')) }));
}

// Shows shot i (-1: before the first) of game n, animated or at rest.
function show(n, i, animated) {
  const g = games.get(n);
  if (!g) return;
  const shots = shotsOf(g);
  i = Math.max(-1, Math.min(shots.length - 1, i));
  const gameChanged = current.game !== n;
  current = { game: n, shot: i };
  ++frame;
  drawLegend(g);
  drawShotInfo(g, i);
  drawBoard(g, i);
  drawEndShots(g, i);
  drawLinks(g, i);
  if (gameChanged || !document.getElementById('wp-graph') !== !winSeries(g)) drawThinking(g);
  markThinking(i);
  const traces = i < 0 ? [] : shots[i].path.stones.map(p => ({ xy: p.xy, player: ownerOf(g, shots[i].end, p.stone) }));
  const stones = shownStones(g, i);
  const counted = counting(stones);
  describeStones(stones, counted);
  let took = 0;
  if (animated && i >= 0 && speed() < 1000) took = animate(g, i);
  else drawStones(stones, traces, counted);
  drawCandidates(g, i);
  drawMarks(g, i, stones);
  if (gameChanged || !document.querySelector('#games tr.selected')) markPicker();
  markCharts();
  document.body.setAttribute('data-game', n);
  document.body.setAttribute('data-shot', i + 1);
  const hash = '#game=' + n + '&shot=' + (i + 1);
  if (location.hash !== hash) history.replaceState(null, '', hash);
  measure();
  return took;
}

function step(delta) {
  const g = games.get(current.game);
  const shots = shotsOf(g);
  const i = current.shot + delta;
  if (i >= shots.length || i < -1) {
    // Past either end of a game: on to the next or back to the previous game.
    const k = gameNumbers.indexOf(current.game) + (delta > 0 ? 1 : -1);
    if (k < 0 || k >= gameNumbers.length) return 0;
    const h = games.get(gameNumbers[k]);
    show(h.number, delta > 0 ? -1 : shotsOf(h).length - 1, false);
    return 0;
  }
  return show(current.game, i, delta > 0);
}

// The other game of the pair at the same shot number.
function showPartner() {
  const n = current.game % 2 === 1 ? current.game + 1 : current.game - 1;
  if (games.has(n)) show(n, current.shot, false);
}

// ---- autoplay ------------------------------------------------------------------------
let autoplay = null;
function stopAutoplay() {
  if (autoplay !== null) clearTimeout(autoplay);
  autoplay = null;
  document.getElementById('play').setAttribute('aria-pressed', 'false');
}
function autoplayStep() {
  const g = games.get(current.game);
  const shots = shotsOf(g);
  const i = current.shot + 1;
  const endsHere = document.getElementById('scope').value === 'end' && current.shot >= 0 && i < shots.length && shots[i].end !== shots[current.shot].end;
  if (i >= shots.length || endsHere) { stopAutoplay(); return; }
  const took = show(current.game, i, true);
  autoplay = setTimeout(autoplayStep, took + 700 / Math.min(speed(), 4));
}
function toggleAutoplay() {
  if (autoplay !== null) { stopAutoplay(); return; }
  document.getElementById('play').setAttribute('aria-pressed', 'true');
  autoplay = setTimeout(autoplayStep, 0);
}

document.getElementById('first').onclick = () => { stopAutoplay(); show(current.game, -1, false); };
document.getElementById('prev').onclick = () => { stopAutoplay(); step(-1); };
document.getElementById('next').onclick = () => { stopAutoplay(); step(1); };
document.getElementById('last').onclick = () => { stopAutoplay(); show(current.game, shotsOf(games.get(current.game)).length - 1, false); };
document.getElementById('play').onclick = toggleAutoplay;
document.getElementById('other').onclick = () => { stopAutoplay(); showPartner(); };
// The menus hand the keys back once a choice is made.
for (const id of ['speed', 'scope']) document.getElementById(id).addEventListener('change', e => e.target.blur());
document.addEventListener('keydown', e => {
  const tag = e.target && e.target.tagName;
  if (tag === 'INPUT' || e.ctrlKey || e.metaKey || e.altKey) return;
  // A menu keeps its up and down arrows (and space, to open it); left and right step.
  if (tag === 'SELECT' && e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  // Space on a button (the last one clicked keeps the focus) is autoplay, not that
  // button's click: preventDefault below keeps the button from firing.
  if (e.key === 'ArrowRight') { stopAutoplay(); step(1); }
  else if (e.key === 'ArrowLeft') { stopAutoplay(); step(-1); }
  else if (e.key === 'Home') { stopAutoplay(); show(current.game, -1, false); }
  else if (e.key === 'End') { stopAutoplay(); show(current.game, shotsOf(games.get(current.game)).length - 1, false); }
  else if (e.key === ' ') toggleAutoplay();
  else if (e.key === 'o' || e.key === 'O') { stopAutoplay(); showPartner(); }
  else if (e.key === 'n' || e.key === 'N') { stopAutoplay(); moveInList(1, false); }
  else if (e.key === 'p' || e.key === 'P') { stopAutoplay(); moveInList(-1, false); }
  else if (e.key === 'a' || e.key === 'A') {
    marksShown = !marksShown;
    const g = games.get(current.game);
    drawMarks(g, current.shot, shownStones(g, current.shot));
  }
  else return;
  e.preventDefault();
});

// Shows what the address names (#game=G&shot=N or ?game=G&shot=N, N counted from 1 in
// the game, 0 before the first shot), at rest.
function showAddress() {
  const params = new URLSearchParams(location.hash.slice(1) || location.search.slice(1));
  const n = Number(params.get('game')) || gameNumbers[0];
  const shot = params.has('shot') ? Number(params.get('shot')) || 0 : 0;
  stopAutoplay();
  show(games.has(n) ? n : gameNumbers[0], shot - 1, false);
}
window.addEventListener('hashchange', () => {
  const here = '#game=' + current.game + '&shot=' + (current.shot + 1);
  if (location.hash !== here) showAddress();
});
window.addEventListener('resize', measure);

// On a touch screen: a swipe across the sheet steps (to the left: the next shot), a tap
// on its right half shows the next shot and on its left half the one before.
(() => {
  const house = document.getElementById('house');
  let start = null;
  house.addEventListener('pointerdown', e => { if (e.pointerType !== 'mouse') start = [e.clientX, e.clientY]; });
  house.addEventListener('pointerup', e => {
    if (!start || e.pointerType === 'mouse') return;
    const dx = e.clientX - start[0], dy = e.clientY - start[1];
    start = null;
    const box = house.getBoundingClientRect();
    let delta = 0;
    if (Math.abs(dx) > 30 && Math.abs(dx) > Math.abs(dy)) delta = dx < 0 ? 1 : -1;
    else if (Math.abs(dx) < 10 && Math.abs(dy) < 10) delta = e.clientX > box.left + box.width / 2 ? 1 : -1;
    if (!delta) return;
    stopAutoplay();
    step(delta);
  });
})();

drawHeader();
drawCharts();
drawPicker();
if (gameNumbers.length) showAddress();
else document.getElementById('where').textContent = 'no finished game in this record';
// How long the page took to be ready, for the browser test's note.
document.body.setAttribute('data-ready-ms', String(Math.round(performance.now())));
document.body.setAttribute('data-ready', '1');
