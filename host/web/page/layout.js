// Geometry of the diagram: the size of an element's box and where its
// ports sit, a layout left to right by layers for elements without a
// position, and cords routed around the boxes, never behind one.

export const BOX = {width: 184, head: 40, port: 20, foot: 26, pad: 6};
// Room kept free around every box; cords run in it and between.
const MARGIN = 12;
const GAP_X = 96;
const GAP_Y = 28;

export function boxHeight(element) {
  return BOX.head + element.ports.length * BOX.port + BOX.pad + (element.panel ? BOX.foot : 0);
}

// Where a cord leaves (the right edge) or enters (the left edge) a port.
export function portPoint(element, position, portName, entering) {
  let index = element.ports.findIndex((p) => p.name === portName);
  if (index < 0) index = 0;
  return {
    x: position.x + (entering ? 0 : BOX.width),
    y: position.y + BOX.head + index * BOX.port + BOX.port / 2,
  };
}

// ---- layout ----

// Positions for every element, left to right by layers of cords: each
// connected group is laid out on its own, cycles are broken where a cord
// leads back, and the groups are packed in rows, as wide as makes the
// whole about `aspect` times as wide as it is high.
export function layoutDiagram(elements, cords, aspect = 1.5) {
  const ids = elements.map((e) => e.id);
  const byId = new Map(elements.map((e) => [e.id, e]));
  const edges = [];
  for (const cord of cords) {
    const a = cord.from.element, b = cord.to.element;
    if (a !== b && byId.has(a) && byId.has(b)) edges.push([a, b]);
  }
  // Connected groups.
  const parent = new Map(ids.map((id) => [id, id]));
  const find = (id) => (parent.get(id) === id ? id : (parent.set(id, find(parent.get(id))), parent.get(id)));
  for (const [a, b] of edges) parent.set(find(a), find(b));
  const groups = new Map();
  for (const id of ids) {
    const root = find(id);
    if (!groups.has(root)) groups.set(root, []);
    groups.get(root).push(id);
  }
  const laid = [];
  for (const members of groups.values()) {
    const set = new Set(members);
    laid.push(layoutGroup(members, edges.filter(([a]) => set.has(a)), byId));
  }
  // Larger groups first, in rows.
  laid.sort((a, b) => b.height * b.width - a.height * a.width);
  let area = 0, widest = 0;
  for (const group of laid) {
    area += (group.width + GAP_X) * (group.height + 2 * GAP_Y);
    widest = Math.max(widest, group.width);
  }
  const width = Math.max(widest, Math.sqrt(area * aspect));
  const positions = new Map();
  let x = 0, y = 0, rowHeight = 0;
  for (const group of laid) {
    if (x > 0 && x + group.width > width) {
      x = 0;
      y += rowHeight + GAP_Y * 2;
      rowHeight = 0;
    }
    for (const [id, p] of group.positions) positions.set(id, {x: Math.round(x + p.x + 40), y: Math.round(y + p.y + 40)});
    x += group.width + GAP_X;
    rowHeight = Math.max(rowHeight, group.height);
  }
  return positions;
}

function layoutGroup(members, edges, byId) {
  const out = new Map(members.map((id) => [id, []]));
  const into = new Map(members.map((id) => [id, []]));
  for (const [a, b] of edges) {
    out.get(a).push(b);
    into.get(b).push(a);
  }
  // Cords that lead back (found by a depth-first walk from the starts)
  // are left out of the layering.
  const state = new Map();
  const back = new Set();
  const order = [];
  const visit = (id) => {
    state.set(id, 1);
    for (const next of out.get(id)) {
      if (state.get(next) === 1) back.add(id + '\u0000' + next);
      else if (!state.has(next)) visit(next);
    }
    state.set(id, 2);
    order.push(id);
  };
  const starts = members.filter((id) => into.get(id).length === 0);
  for (const id of starts.concat(members)) if (!state.has(id)) visit(id);
  order.reverse();
  const forward = edges.filter(([a, b]) => !back.has(a + '\u0000' + b));
  // Layers: the longest path of forward cords leading to each element.
  const layer = new Map(members.map((id) => [id, 0]));
  for (const id of order)
    for (const [a, b] of forward) if (a === id) layer.set(b, Math.max(layer.get(b), layer.get(a) + 1));
  // Cords spanning several layers get a slot in each layer between, so
  // that the layout keeps a way free for them.
  const layers = [];
  const place = (id, l) => {
    while (layers.length <= l) layers.push([]);
    layers[l].push(id);
  };
  for (const id of order) place(id, layer.get(id));
  const links = [];  // [upper, lower] pairs between adjacent layers
  let dummy = 0;
  const dummies = new Set();
  for (const [a, b] of forward) {
    let prev = a;
    for (let l = layer.get(a) + 1; l < layer.get(b); l++) {
      const d = '\u0000d' + dummy++;
      dummies.add(d);
      place(d, l);
      links.push([prev, d]);
      prev = d;
    }
    links.push([prev, b]);
  }
  // Order within layers by the mean place of the neighbours, a few sweeps.
  const rank = new Map();
  const renumber = () => layers.forEach((list) => list.forEach((id, i) => rank.set(id, i)));
  renumber();
  const neighbours = (id, up) => links.filter((l) => l[up ? 1 : 0] === id).map((l) => l[up ? 0 : 1]);
  for (let sweep = 0; sweep < 6; sweep++) {
    const up = sweep % 2 === 0;
    const range = up ? layers.map((_, i) => i).slice(1) : layers.map((_, i) => i).reverse().slice(1);
    for (const l of range) {
      const mean = (id) => {
        const n = neighbours(id, up);
        return n.length ? n.reduce((s, x) => s + rank.get(x), 0) / n.length : rank.get(id);
      };
      layers[l].sort((a, b) => mean(a) - mean(b));
      renumber();
    }
  }
  // Heights, then each layer stacked; an element is pulled towards the
  // ports it is wired to, without overlapping the one above.
  const height = (id) => (dummies.has(id) ? 8 : boxHeight(byId.get(id)));
  const y = new Map();
  layers.forEach((list) => {
    let top = 0;
    for (const id of list) {
      y.set(id, top);
      top += height(id) + GAP_Y;
    }
  });
  for (let pass = 0; pass < 4; pass++) {
    for (let l = 1; l < layers.length; l++) {
      let floor = -Infinity;
      for (const id of layers[l]) {
        const n = neighbours(id, true);
        let want = y.get(id);
        if (n.length) want = n.reduce((s, x) => s + y.get(x), 0) / n.length;
        const top = Math.max(want, floor);
        y.set(id, top);
        floor = top + height(id) + GAP_Y;
      }
    }
  }
  let minY = Infinity;
  for (const v of y.values()) minY = Math.min(minY, v);
  const positions = new Map();
  let w = 0, h = 0;
  layers.forEach((list, l) => {
    for (const id of list) {
      if (dummies.has(id)) continue;
      const p = {x: l * (BOX.width + GAP_X), y: y.get(id) - minY};
      positions.set(id, p);
      w = Math.max(w, p.x + BOX.width);
      h = Math.max(h, p.y + height(id));
    }
  });
  return {positions, width: w, height: h};
}

// ---- routing ----

// A path for every cord from its output port to its input port, made of
// horizontal and vertical runs that keep MARGIN away from every box
// (found by a shortest-path search that pays for bends, and a little for
// runs another cord already took). Returns a map of cord key to points.
export function routeCords(boxes, cords) {
  // boxes: Map id -> {x, y, w, h}; cords: [{key, from: {x, y}, to: {x, y}}]
  const rects = [...boxes.values()].map((b) => ({
    l: b.x - MARGIN, r: b.x + b.w + MARGIN, t: b.y - MARGIN, b: b.y + b.h + MARGIN,
  }));
  const xsSet = new Set(), ysSet = new Set();
  for (const r of rects) { xsSet.add(r.l); xsSet.add(r.r); ysSet.add(r.t); ysSet.add(r.b); }
  for (const c of cords) {
    xsSet.add(c.from.x + MARGIN); xsSet.add(c.to.x - MARGIN);
    ysSet.add(c.from.y); ysSet.add(c.to.y);
  }
  const withMiddles = (set) => {
    const sorted = [...set].sort((a, b) => a - b);
    const all = [];
    for (let i = 0; i < sorted.length; i++) {
      all.push(sorted[i]);
      if (i + 1 < sorted.length && sorted[i + 1] - sorted[i] > 2 * MARGIN) all.push((sorted[i] + sorted[i + 1]) / 2);
    }
    const min = all[0] - 3 * MARGIN, max = all[all.length - 1] + 3 * MARGIN;
    return [min, ...all, max];
  };
  const xs = withMiddles(xsSet), ys = withMiddles(ysSet);
  const nx = xs.length, ny = ys.length;
  const xi = new Map(xs.map((v, i) => [v, i])), yi = new Map(ys.map((v, i) => [v, i]));
  // Blocked nodes and runs: inside a box's margin, not on its edge.
  const nodeBlocked = new Uint8Array(nx * ny);
  const hBlocked = new Uint8Array(nx * ny);  // run from (i, j) to (i + 1, j)
  const vBlocked = new Uint8Array(nx * ny);  // run from (i, j) to (i, j + 1)
  const index = (arr, v) => { let lo = 0, hi = arr.length - 1; while (lo < hi) { const m = (lo + hi) >> 1; if (arr[m] < v) lo = m + 1; else hi = m; } return lo; };
  for (const r of rects) {
    const il = xi.get(r.l), ir = xi.get(r.r), jt = yi.get(r.t), jb = yi.get(r.b);
    for (let j = jt; j <= jb; j++) {
      for (let i = il; i <= ir; i++) {
        const inside = i > il && i < ir && j > jt && j < jb;
        if (inside) nodeBlocked[j * nx + i] = 1;
        if (j > jt && j < jb && i < ir) hBlocked[j * nx + i] = 1;
        if (i > il && i < ir && j < jb) vBlocked[j * nx + i] = 1;
      }
    }
  }
  const used = new Map();  // run key -> cords using it
  // State of the search: node and direction of arrival (0 none, 1
  // horizontal, 2 vertical); kept for every cord.
  const cost = new Float64Array(nx * ny * 3);
  const from = new Int32Array(nx * ny * 3);
  const routes = new Map();
  // Longer cords first: short ones find their way around them.
  const ordered = [...cords].sort((a, b) => Math.abs(b.to.x - b.from.x) - Math.abs(a.to.x - a.from.x));
  for (const cord of ordered) {
    const start = {i: index(xs, cord.from.x + MARGIN), j: yi.get(cord.from.y)};
    const goal = {i: index(xs, cord.to.x - MARGIN), j: yi.get(cord.to.y)};
    const path = search(start, goal);
    let points;
    if (path) {
      points = [{x: cord.from.x, y: cord.from.y}];
      for (const n of path) points.push({x: xs[n % nx], y: ys[Math.floor(n / nx)]});
      points.push({x: cord.to.x, y: cord.to.y});
      points = simplify(points);
      for (let k = 0; k + 1 < path.length; k++) {
        const key = Math.min(path[k], path[k + 1]) + ':' + Math.max(path[k], path[k + 1]);
        used.set(key, (used.get(key) || 0) + 1);
      }
    } else {
      points = [{x: cord.from.x, y: cord.from.y}, {x: cord.to.x, y: cord.to.y}];
    }
    routes.set(cord.key, points);
  }
  return routes;

  function search(start, goal) {
    if (start.j === undefined || goal.j === undefined) return null;
    const BEND = 30, SHARED = 18;
    const startNode = start.j * nx + start.i, goalNode = goal.j * nx + goal.i;
    cost.fill(Infinity);
    from.fill(-1);
    const heap = new Heap();
    const h = (n) => Math.abs(xs[n % nx] - xs[goal.i]) + Math.abs(ys[Math.floor(n / nx)] - ys[goal.j]);
    cost[startNode * 3 + 1] = 0;
    heap.push(h(startNode), startNode * 3 + 1);
    while (heap.size) {
      const [, s] = heap.pop();
      const n = Math.floor(s / 3), dir = s % 3;
      if (n === goalNode) {
        // The cord enters its port going right: arriving vertically costs a bend.
        const path = [];
        for (let t = s; t >= 0; t = from[t]) path.push(Math.floor(t / 3));
        return path.reverse();
      }
      const c = cost[s];
      const i = n % nx, j = Math.floor(n / nx);
      const steps = [
        [i + 1, j, 1, i < nx - 1 && !hBlocked[j * nx + i]],
        [i - 1, j, 1, i > 0 && !hBlocked[j * nx + i - 1]],
        [i, j + 1, 2, j < ny - 1 && !vBlocked[j * nx + i]],
        [i, j - 1, 2, j > 0 && !vBlocked[(j - 1) * nx + i]],
      ];
      for (const [a, b, d, open] of steps) {
        if (!open) continue;
        const m = b * nx + a;
        if (nodeBlocked[m] && m !== goalNode) continue;
        const key = Math.min(n, m) + ':' + Math.max(n, m);
        const length = Math.abs(xs[a] - xs[i]) + Math.abs(ys[b] - ys[j]);
        let next = c + length + (dir && dir !== d ? BEND : 0) + (used.get(key) || 0) * SHARED;
        if (m === goalNode && d !== 1) next += BEND;
        const t = m * 3 + d;
        if (next < cost[t]) {
          cost[t] = next;
          from[t] = s;
          heap.push(next + h(m), t);
        }
      }
    }
    return null;
  }
}

// Drops points that lie on a straight run.
function simplify(points) {
  const out = [];
  for (const p of points) {
    if (out.length && out[out.length - 1].x === p.x && out[out.length - 1].y === p.y) continue;
    if (out.length >= 2) {
      const a = out[out.length - 2], b = out[out.length - 1];
      if ((a.x === b.x && b.x === p.x) || (a.y === b.y && b.y === p.y)) out.pop();
    }
    out.push(p);
  }
  return out;
}

// An SVG path through the points, with rounded corners.
export function pathOf(points, radius = 6) {
  if (points.length < 2) return '';
  let d = `M${points[0].x},${points[0].y}`;
  for (let k = 1; k < points.length - 1; k++) {
    const a = points[k - 1], b = points[k], c = points[k + 1];
    const r = Math.min(radius, dist(a, b) / 2, dist(b, c) / 2);
    const p1 = toward(b, a, r), p2 = toward(b, c, r);
    d += ` L${p1.x},${p1.y} Q${b.x},${b.y} ${p2.x},${p2.y}`;
  }
  const last = points[points.length - 1];
  return d + ` L${last.x},${last.y}`;
}

function dist(a, b) { return Math.abs(a.x - b.x) + Math.abs(a.y - b.y); }
function toward(from, to, r) {
  const d = dist(from, to) || 1;
  return {x: from.x + ((to.x - from.x) * r) / d, y: from.y + ((to.y - from.y) * r) / d};
}

class Heap {
  constructor() { this.keys = []; this.values = []; }
  get size() { return this.keys.length; }
  push(key, value) {
    const k = this.keys, v = this.values;
    let i = k.length;
    k.push(key); v.push(value);
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (k[p] <= key) break;
      k[i] = k[p]; v[i] = v[p];
      i = p;
    }
    k[i] = key; v[i] = value;
  }
  pop() {
    const k = this.keys, v = this.values;
    const top = [k[0], v[0]];
    const key = k.pop(), value = v.pop();
    if (k.length) {
      let i = 0;
      for (;;) {
        const l = 2 * i + 1, r = l + 1;
        let m = i;
        let mk = key;
        if (l < k.length && k[l] < mk) { m = l; mk = k[l]; }
        if (r < k.length && k[r] < mk) { m = r; mk = k[r]; }
        if (m === i) break;
        k[i] = k[m]; v[i] = v[m];
        i = m;
      }
      k[i] = key; v[i] = value;
    }
    return top;
  }
}
