// The sheet as the match viewer and the analysis board draw it: ice, rings and lines
// from a house drawing (the referee's colours and sizes, as `referee view` embeds them),
// the empty ice between the house and the hog line at half scale, and the marks both
// pages put on it (stones, candidates' crosses, paths). Sheet.y maps a y of the sheet to
// the drawing and Sheet.back maps it back (for a pointer on the drawing).
const Sheet = (() => {
  'use strict';
  const NS = 'http://www.w3.org/2000/svg';
  function svg(tag, attrs) {
    const e = document.createElementNS(NS, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    return e;
  }
  const SQUEEZE = 0.5;
  // The drawing's geometry for a house drawing: everything beyond 0.2 m past a stone
  // touching the house, towards the hog line, at SQUEEZE scale.
  function geometry(house) {
    const from = house.tee[1] + house.rings[0].radius + house.stone_radius + 0.2;
    const y = v => (v <= from ? v : from + (v - from) * SQUEEZE);
    const back = v => (v <= from ? v : from + (v - from) / SQUEEZE);
    return { from: from, y: y, back: back, top: 2.75, bottom: y(house.hog_y + 0.47), width: house.sheet_width };
  }
  // Draws the sheet into the SVG element root and returns the geometry with `layer`, a
  // group above the sheet for the stones.
  function draw(root, house) {
    const geo = geometry(house);
    const W = house.sheet_width;
    root.setAttribute('viewBox', '0 ' + geo.top + ' ' + W + ' ' + (geo.bottom - geo.top).toFixed(3));
    root.style.aspectRatio = W + ' / ' + (geo.bottom - geo.top).toFixed(3);
    root.appendChild(svg('rect', { x: 0, y: 0, width: W, height: 45, fill: house.ice }));
    root.appendChild(svg('rect', { class: 'squeezed', x: 0, y: geo.from, width: W, height: 45, fill: '#000', opacity: 0.035 }));
    const note = svg('text', { x: W - 0.05, y: geo.from + 0.2, 'font-size': 0.13, fill: '#889', 'text-anchor': 'end' });
    note.textContent = 'half scale to the hog line';
    root.appendChild(note);
    house.rings.forEach(ring => root.appendChild(svg('circle',
      { cx: house.tee[0], cy: house.tee[1], r: ring.radius, fill: ring.fill, stroke: house.ring_stroke.colour, 'stroke-width': house.ring_stroke.width })));
    const line = (x1, y1, x2, y2, l) =>
      root.appendChild(svg('line', { x1: x1, y1: geo.y(y1), x2: x2, y2: geo.y(y2), stroke: l.colour, 'stroke-width': l.width }));
    line(house.tee[0], 0, house.tee[0], house.throw_y, house.centre_line);
    line(0, house.tee[1], W, house.tee[1], house.tee_line);
    line(0, house.back_y, W, house.back_y, house.back_line);
    line(0, house.hog_y, W, house.hog_y, house.hog_line);
    line(0, house.play_end_y, W, house.play_end_y, house.play_end_line);  // end of the play area
    geo.layer = svg('g', { class: 'stones' });
    root.appendChild(geo.layer);
    return geo;
  }
  // A cross at (x, y) of the drawing: white under the ink, so that it shows on every ring.
  function cross(x, y, ink) {
    const d = 'M' + (x - 0.07) + ' ' + (y - 0.07) + 'l0.14 0.14M' + (x - 0.07) + ' ' + (y + 0.07) + 'l0.14 -0.14';
    return [svg('path', { d: d, stroke: '#fff', 'stroke-width': 0.06 }), svg('path', { d: d, stroke: ink, 'stroke-width': 0.03 })];
  }
  // A path of sheet points [x, y] as a polyline of the drawing.
  function path(geo, xy, attrs) {
    return svg('polyline', Object.assign({ points: xy.map(p => p[0] + ',' + geo.y(p[1]).toFixed(4)).join(' '), fill: 'none' }, attrs));
  }
  // The colour of a candidate by the win probability it gives up against the best.
  function lossColour(loss) {
    return loss <= 0.02 ? '#157a2c' : loss <= 0.08 ? '#c07a00' : '#b01818';
  }
  return { svg: svg, geometry: geometry, draw: draw, cross: cross, path: path, lossColour: lossColour };
})();
