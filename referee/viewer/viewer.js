// Replays the embedded match record: header and results, a scoreboard per game, and the
// sheet shot by shot. Every script error is shown in #errors (the browser test reads it).
'use strict';
window.onerror = function (message, source, line) {
  document.getElementById('errors').textContent += 'error: ' + message + ' (line ' + line + ')\n';
};
window.addEventListener('unhandledrejection', function (e) {
  document.getElementById('errors').textContent += 'error: ' + e.reason + '\n';
});

const SVG = 'http://www.w3.org/2000/svg';
// How the house is drawn comes with the page, the same as in the referee's pictures;
// stones are in their player's colour in every game, whatever colour they play.
const HOUSE = JSON.parse(document.getElementById('house-drawing').textContent);
const TEE = HOUSE.tee;
const THROW_Y = HOUSE.throw_y;
const RADIUS = HOUSE.stone_radius;
const FILL = HOUSE.player_fill;
const INK = HOUSE.player_ink;

const lines = JSON.parse(document.getElementById('record').textContent);
const header = lines.find(l => l.type === 'match') || {};
const totals = lines.filter(l => l.type === 'totals').pop();
const games = new Map();
function gameOf(n) {
  if (!games.has(n)) games.set(n, { number: n, shots: [], ends: new Map(), result: null });
  return games.get(n);
}
for (const l of lines) {
  if (l.type === 'shot') gameOf(l.game).shots.push(l);
  else if (l.type === 'end') gameOf(l.game).ends.set(l.end, l);
  else if (l.type === 'game') gameOf(l.game).result = l;
}
const gameNumbers = [...games.keys()].sort((a, b) => a - b);
const playerName = p => (header.players && header.players[p - 1] ? header.players[p - 1].name : 'player ' + p);

function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
  if (text !== undefined) e.textContent = text;
  return e;
}
function svg(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  return e;
}
const fmt = (v, d) => (v === null || v === undefined ? '-' : Number(v).toFixed(d));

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
  const s = g.shots.find(x => x.end === end);
  if (!s) return 'white';
  const other = s.colour === 'black' ? 'white' : 'black';
  return s.shot % 2 === 0 ? other : s.colour;
}
function ownerOf(g, end, stone) {
  const hammer = hammerOf(g, end);
  const first = hammer === 'black' ? 'white' : 'black';
  return playerOfColour(g, stone % 2 === 0 ? first : hammer);
}

// ---- header and results ------------------------------------------------------------
function drawHeader() {
  const h = document.getElementById('match');
  const p = header.players || [];
  h.appendChild(el('h1', {}, 'P1 ' + playerName(1) + ' against P2 ' + playerName(2)));
  const settings = [];
  if (header.games !== undefined) settings.push(header.games + ' games (' + header.pairs + ' pairs)');
  if (header.ends !== undefined) settings.push(header.ends + ' ends');
  p.forEach(q => settings.push('P' + q.player + ' ' + (q.time_ms / 1000) + ' s per game'));
  if (header.noise !== undefined) settings.push('noise ' + header.noise + ', seed ' + header.seed);
  if (header.book) settings.push('book ' + header.book.file);
  if (header.referee) settings.push('referee ' + header.referee.version + ' (' + header.referee.commit + ')');
  h.appendChild(el('div', { class: 'settings' }, settings.join(' · ')));
  p.forEach(q => h.appendChild(el('div', { class: 'settings' }, 'P' + q.player + ': ' + q.command)));
  if (!totals) return;
  const t = el('table', { id: 'results' });
  const head = el('tr');
  ['player', 'wins', 'losses', 'draws', 'points', 'ms per shot', 'forfeits'].forEach(c => head.appendChild(el('th', {}, c)));
  t.appendChild(head);
  for (const q of totals.players) {
    const r = el('tr');
    [
      'P' + q.player + ' ' + q.name, q.wins, q.losses, q.draws, q.points,
      q.shots ? fmt(q.think_ms / q.shots, 2) : '-', q.forfeits,
    ].forEach(c => r.appendChild(el('td', {}, String(c))));
    t.appendChild(r);
  }
  h.appendChild(t);
  // A null Elo is infinite (every pair won or lost); a null LOS means no spread (every
  // pair alike), where neither the interval nor the LOS is defined.
  const elo = totals.elo === null ? (totals.score > 0.5 ? '+inf' : '-inf') :
    (totals.elo >= 0 ? '+' : '') + fmt(totals.elo, 1);
  const spread = totals.los !== null;
  const interval = !spread ? 'n/a' : (totals.elo_lo === null ? '-inf' : fmt(totals.elo_lo, 1)) + ' to ' +
    (totals.elo_hi === null ? '+inf' : fmt(totals.elo_hi, 1));
  let stats = 'pairs ' + totals.pairs + ', P1\'s points per pair 0 / 0.5 / 1 / 1.5 / 2: ' + totals.pentanomial.join(' ') +
    ' · P1 Elo ' + elo + ' (95%: ' + interval + '), LOS ' + (spread ? fmt(100 * totals.los, 1) + '%' : 'n/a');
  if (totals.sprt) stats += ' · SPRT LLR ' + fmt(totals.sprt.llr, 2) + ' [' + fmt(totals.sprt.lower, 2) + ', ' +
    fmt(totals.sprt.upper, 2) + ']: ' + totals.sprt.verdict;
  h.appendChild(el('div', { class: 'stats' }, stats));
}

// ---- scoreboards -------------------------------------------------------------------
function drawScoreboards() {
  const box = document.getElementById('games');
  for (const n of gameNumbers) {
    const g = games.get(n);
    const t = el('table', { class: 'game', id: 'scoreboard-' + n, 'data-game': n });
    const r = g.result;
    let caption = 'game ' + n + ' (pair ' + Math.floor((n + 1) / 2) + ')';
    if (r) caption += r.winner ? ': P' + r.winner + ' wins' : ': draw';
    if (r && r.reason !== 'normal') caption += ' (' + r.reason + ')';
    t.appendChild(el('caption', {}, caption));
    const ends = [...g.ends.keys()].sort((a, b) => a - b);
    const head = el('tr');
    head.appendChild(el('th', {}, ''));
    ends.forEach(e => head.appendChild(el('th', {}, String(e))));
    head.appendChild(el('th', {}, 'total'));
    t.appendChild(head);
    for (const colour of ['black', 'white']) {
      const row = el('tr');
      const p = playerOfColour(g, colour);
      const name = el('td', { class: 'name' });
      name.appendChild(el('span', { class: 'swatch', style: 'background:' + FILL[p - 1] }));
      name.appendChild(document.createTextNode('P' + p + ' ' + playerName(p) + ' (' + colour + ')'));
      row.appendChild(name);
      for (const e of ends) {
        const line = g.ends.get(e);
        const cls = ['end-score'];
        if (line.hammer === colour) cls.push('hammer');
        if (line.from_book) cls.push('book');
        row.appendChild(el('td', { class: cls.join(' '), 'data-end': e, 'data-colour': colour }, String(line.score[colour])));
      }
      const total = r ? r.score[colour] : ends.length ? g.ends.get(ends[ends.length - 1]).total[colour] : 0;
      row.appendChild(el('td', { class: 'total', 'data-colour': colour }, String(total)));
      t.appendChild(row);
    }
    t.addEventListener('click', () => show(n, 0, false));
    box.appendChild(t);
  }
}

// ---- the sheet ---------------------------------------------------------------------
function drawSheet(root) {
  const W = HOUSE.sheet_width;
  root.appendChild(svg('rect', { x: 0, y: 0, width: W, height: 45, fill: HOUSE.ice }));
  HOUSE.rings.forEach(ring => root.appendChild(svg('circle',
    { cx: TEE[0], cy: TEE[1], r: ring.radius, fill: ring.fill, stroke: HOUSE.ring_stroke.colour, 'stroke-width': HOUSE.ring_stroke.width })));
  const line = (x1, y1, x2, y2, l) =>
    root.appendChild(svg('line', { x1: x1, y1: y1, x2: x2, y2: y2, stroke: l.colour, 'stroke-width': l.width }));
  line(TEE[0], 0, TEE[0], THROW_Y, HOUSE.centre_line);
  line(0, TEE[1], W, TEE[1], HOUSE.tee_line);
  line(0, HOUSE.back_y, W, HOUSE.back_y, HOUSE.back_line);
  line(0, HOUSE.hog_y, W, HOUSE.hog_y, HOUSE.hog_line);
  line(0, HOUSE.play_end_y, W, HOUSE.play_end_y, HOUSE.play_end_line);  // end of the play area
  root.appendChild(svg('circle', { cx: TEE[0], cy: THROW_Y, r: 0.06, fill: '#777' }));  // throw point
  const layer = svg('g', { class: 'stones' });
  root.appendChild(layer);
  return layer;
}
const houseLayer = drawSheet(document.getElementById('house'));
const stripRoot = svg('g', { transform: 'matrix(0 1 1 0 0 0)' });
document.getElementById('strip').appendChild(stripRoot);
const stripLayer = drawSheet(stripRoot);

// Draws the stones given as [{stone, x, y, player, opacity, rest}] and the traces.
function drawStones(stones, traces) {
  houseLayer.replaceChildren();
  stripLayer.replaceChildren();
  for (const t of traces) {
    const pts = t.xy.map(p => p[0] + ',' + p[1]).join(' ');
    const attrs = { points: pts, fill: 'none', stroke: FILL[t.player - 1], 'stroke-width': 0.03, 'stroke-dasharray': '0.08 0.05', opacity: 0.8 };
    houseLayer.appendChild(svg('polyline', Object.assign({ class: 'trace' }, attrs)));
    stripLayer.appendChild(svg('polyline', attrs));
  }
  for (const s of stones) {
    const g = svg('g', { class: 'stone', 'data-stone': s.stone, 'data-x': s.x, 'data-y': s.y, 'data-player': s.player, opacity: s.opacity });
    g.appendChild(svg('circle', { cx: s.x, cy: s.y, r: RADIUS, fill: FILL[s.player - 1], stroke: HOUSE.stone_stroke.colour, 'stroke-width': HOUSE.stone_stroke.width }));
    const label = svg('text', { x: s.x, y: s.y + 0.045, 'font-size': 0.13, 'text-anchor': 'middle', fill: INK[s.player - 1] });
    label.textContent = String(s.stone + 1);
    g.appendChild(label);
    if (!s.rest) g.setAttribute('class', 'stone moving');
    houseLayer.appendChild(g);
    stripLayer.appendChild(svg('circle', { cx: s.x, cy: s.y, r: RADIUS * 1.6, fill: FILL[s.player - 1], stroke: HOUSE.stone_stroke.colour, 'stroke-width': 0.03, opacity: s.opacity }));
  }
}

const inPlay = p => !(p[0] === 0 && p[1] === 0);

// Stones at rest after shot index i of the game (i = -1: before the first shot), with the
// end they belong to.
function restStones(g, i) {
  if (i < 0) return [];
  const s = g.shots[i];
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
  if (i > 0 && g.shots[i - 1].end === g.shots[i].end) return restStones(g, i - 1);
  const s = g.shots[i];
  const paths = new Map(((s.path || {}).stones || []).map(p => [p.stone, p]));
  const out = [];
  for (let k = 0; k < s.shot; ++k) {
    const p = paths.has(k) ? paths.get(k).xy[0] : s.positions[k];
    if (inPlay(p)) out.push({ stone: k, x: p[0], y: p[1], player: ownerOf(g, s.end, k), opacity: 1, rest: true });
  }
  return out;
}

// ---- the shot panel ----------------------------------------------------------------
function drawShotInfo(g, i) {
  const where = document.getElementById('where');
  const table = document.getElementById('shot');
  table.replaceChildren();
  document.querySelectorAll('.game').forEach(t => t.classList.toggle('selected', Number(t.dataset.game) === g.number));
  document.querySelectorAll('.game td.current').forEach(td => td.classList.remove('current'));
  if (i < 0) {
    where.textContent = 'game ' + g.number + ': before the first shot (' + g.shots.length + ' shots)';
    return;
  }
  const s = g.shots[i];
  document.querySelectorAll('#scoreboard-' + g.number + ' td.end-score[data-end="' + s.end + '"]').forEach(td => td.classList.add('current'));
  where.textContent = 'game ' + g.number + ', end ' + s.end + ', stone ' + (s.shot + 1) + ' of 16 (shot ' + (i + 1) +
    ' of ' + g.shots.length + ')';
  const row = (k, v) => {
    const r = el('tr');
    r.appendChild(el('td', {}, k));
    r.appendChild(el('td', {}, v));
    table.appendChild(r);
  };
  const v = q => 'vx ' + fmt(q.vx, 4) + ', vy ' + fmt(q.vy, 4) + ' m/s' + (q.spin !== undefined ? ', spin ' + q.spin : '');
  row('thrown by', 'P' + s.player + ' ' + playerName(s.player) + ' (' + s.colour + ')');
  row('requested', v(s.requested));
  row('executed', v(s.executed));
  row('execution error', v(s.error) + ' (' + fmt(Math.hypot(s.error.vx, s.error.vy), 4) + ' m/s)');
  row('thinking time', fmt(s.time_ms, 0) + ' ms');
  if (s.guard_rule) row('free guard zone', 'the shot removed a guard: stones put back, the thrown stone taken out');
  const e = g.ends.get(s.end);
  const lastOfEnd = i + 1 >= g.shots.length || g.shots[i + 1].end !== s.end;
  if (e && lastOfEnd)
    row('end', 'black ' + e.score.black + ', white ' + e.score.white + ' · game black ' + e.total.black + ' : ' + e.total.white + ' white');
}

function drawLegend(g) {
  const box = document.getElementById('legend');
  box.replaceChildren();
  for (const p of [1, 2]) {
    const d = el('div');
    d.appendChild(el('span', { class: 'swatch', style: 'background:' + FILL[p - 1] }));
    const colour = blackPlayer(g) === p ? 'black' : 'white';
    d.appendChild(document.createTextNode('P' + p + ' ' + playerName(p) + ', ' + colour + ' in this game'));
    box.appendChild(d);
  }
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

// Plays shot i of game g from release to rest, then fades out the stones it removed.
function animate(g, i) {
  const s = g.shots[i];
  const path = s.path || { dt: 1, stones: [] };
  const speed = Number(document.getElementById('speed').value);
  const before = beforeStones(g, i);
  const after = restStones(g, i);
  const moving = new Map(path.stones.map(p => [p.stone, p]));
  const duration = Math.max(0, ...path.stones.map(p => (p.from + p.xy.length - 1) * path.dt));
  const traces = path.stones.map(p => ({ xy: p.xy, player: ownerOf(g, s.end, p.stone) }));
  const removed = before.filter(b => !after.some(a => a.stone === b.stone));
  const fade = 0.6;
  const start = performance.now();
  const token = ++frame;
  function tick(now) {
    if (token !== frame) return;
    const t = ((now - start) / 1000) * speed;
    if (t < duration) {
      const stones = before.filter(b => !moving.has(b.stone));
      for (const p of path.stones) {
        const [x, y] = pathAt(p, t, path.dt);
        const gone = p.out && t >= (p.from + p.xy.length - 1) * path.dt;
        if (!gone) stones.push({ stone: p.stone, x: x, y: y, player: ownerOf(g, s.end, p.stone), opacity: 1, rest: false });
      }
      drawStones(stones, traces);
      requestAnimationFrame(tick);
      return;
    }
    const f = (now - start) / 1000 - duration / speed;
    if (f < fade && (removed.length || path.stones.some(p => p.out))) {
      // The stones out of play fade where they were last seen.
      const ghosts = [];
      for (const p of path.stones)
        if (!after.some(a => a.stone === p.stone)) {
          const q = p.xy[p.xy.length - 1];
          ghosts.push({ stone: p.stone, x: q[0], y: q[1], player: ownerOf(g, s.end, p.stone), opacity: 1 - f / fade, rest: false });
        }
      for (const b of removed) if (!moving.has(b.stone)) ghosts.push(Object.assign({}, b, { opacity: 1 - f / fade, rest: false }));
      drawStones(after.concat(ghosts), traces);
      requestAnimationFrame(tick);
      return;
    }
    drawStones(after, traces);
  }
  requestAnimationFrame(tick);
  // Frames stop in a hidden tab (and may in a headless one): the shot still ends at rest.
  setTimeout(() => { if (token === frame) { ++frame; drawStones(after, traces); } }, (duration / speed + fade) * 1000 + 100);
}

// Shows shot i (-1: before the first) of game n, animated or at rest.
function show(n, i, animated) {
  const g = games.get(n);
  if (!g) return;
  i = Math.max(-1, Math.min(g.shots.length - 1, i));
  current = { game: n, shot: i };
  ++frame;
  drawLegend(g);
  drawShotInfo(g, i);
  const traces = i < 0 || !g.shots[i].path ? [] :
    g.shots[i].path.stones.map(p => ({ xy: p.xy, player: ownerOf(g, g.shots[i].end, p.stone) }));
  if (animated && i >= 0 && Number(document.getElementById('speed').value) < 1000) animate(g, i);
  else drawStones(restStones(g, i), traces);
  history.replaceState(null, '', '#game=' + n + '&shot=' + (i + 1));
}

function step(delta) {
  const g = games.get(current.game);
  const i = current.shot + delta;
  if (i >= g.shots.length || i < -1) {
    // Past either end of a game: on to the next or back to the previous game.
    const k = gameNumbers.indexOf(current.game) + (delta > 0 ? 1 : -1);
    if (k < 0 || k >= gameNumbers.length) return;
    const h = games.get(gameNumbers[k]);
    show(h.number, delta > 0 ? -1 : h.shots.length - 1, false);
    return;
  }
  show(current.game, i, delta > 0);
}

document.getElementById('first').onclick = () => show(current.game, -1, false);
document.getElementById('prev').onclick = () => step(-1);
document.getElementById('next').onclick = () => step(1);
document.getElementById('last').onclick = () => show(current.game, games.get(current.game).shots.length - 1, false);
document.addEventListener('keydown', e => {
  if (e.key === 'ArrowRight') step(1);
  else if (e.key === 'ArrowLeft') step(-1);
  else if (e.key === 'Home') show(current.game, -1, false);
  else if (e.key === 'End') show(current.game, games.get(current.game).shots.length - 1, false);
  else return;
  e.preventDefault();
});

// Start where the address says (?game=G&shot=N or #game=G&shot=N, N counted from 1 in
// the game, 0 before the first shot), at rest.
drawHeader();
drawScoreboards();
if (gameNumbers.length) {
  const params = new URLSearchParams(location.hash.slice(1) || location.search.slice(1));
  const n = Number(params.get('game')) || gameNumbers[0];
  const shot = params.has('shot') ? Number(params.get('shot')) : 0;
  show(games.has(n) ? n : gameNumbers[0], shot - 1, false);
} else {
  document.getElementById('where').textContent = 'no finished game in this record';
}
document.body.setAttribute('data-ready', '1');
