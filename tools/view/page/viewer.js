// KORVANView page: fetches every frame's temperature table, colours it here, and measures what the
// user points at or draws. Control requests carry the token from the address's #token=.
'use strict';

const $ = (id) => document.getElementById(id);
const token = new URLSearchParams(location.hash.slice(1)).get('token') || new URLSearchParams(location.search).get('token') ||
  sessionStorage.getItem('korvanToken') || '';
if (token) sessionStorage.setItem('korvanToken', token);
const authHeaders = token ? { Authorization: 'Bearer ' + token } : {};

const state = {
  width: 0, height: 0, table: null, number: 0, settings: null, palettes: null,
  regions: [], stats: null, drawing: null, hoverPixel: null,
  frameTimes: [], dropped: 0, recording: false, playback: null,
};

// ---- units ----------------------------------------------------------------------------------
function toUnit(kelvin, unit) {
  if (unit === 'C') return kelvin - 273.15;
  if (unit === 'F') return kelvin * 9 / 5 - 459.67;
  return kelvin;
}
function fromUnit(value, unit) {
  if (unit === 'C') return value + 273.15;
  if (unit === 'F') return (value + 459.67) * 5 / 9;
  return value;
}
const unitSymbol = (unit) => (unit === 'K' ? 'K' : '°' + unit);
const formatValue = (kelvin) => toUnit(kelvin, state.settings.unit).toFixed(2) + ' ' + unitSymbol(state.settings.unit);

// ---- server ---------------------------------------------------------------------------------
function message(text) { $('message').textContent = text; }

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST', headers: Object.assign({ 'Content-Type': 'application/json' }, authHeaders),
    body: JSON.stringify(body || {}),
  });
  const answer = await response.json().catch(() => ({}));
  if (response.status === 401) message('Read-only: open the address KORVANView printed (with its #token=) to change settings.');
  else if (!response.ok) message(answer.error || ('Request failed: ' + response.status));
  else message('');
  return { ok: response.ok, answer };
}

async function getJson(path) {
  const response = await fetch(path, { headers: authHeaders });
  if (!response.ok) throw new Error(path + ': ' + response.status);
  return response.json();
}

// ---- colouring: the library's three gain methods on the table (hundredths of a kelvin) -------
const LEVELS = 1024;

function levelsLocked(table, low, high, out) {
  const span = Math.max(1, high - low);
  for (let i = 0; i < table.length; i++) {
    const d = table[i] - low;
    out[i] = d < 0 ? 0 : d < span ? Math.floor(d * LEVELS / span) : Math.floor((span - 1) * LEVELS / span);
  }
}

function tableRange(table) {
  let lo = 65535, hi = 0;
  for (let i = 0; i < table.length; i++) {
    if (table[i] < lo) lo = table[i];
    if (table[i] > hi) hi = table[i];
  }
  return [lo, hi];
}

function levelsLinear(table, out) {
  const [lo, hi] = tableRange(table);
  let span = hi - lo, scale = LEVELS;
  if (span <= 0) { span = 1; scale = 0; }
  for (let i = 0; i < table.length; i++) {
    const w = table[i];
    out[i] = w < lo ? 0 : w >= hi ? Math.floor((span - 1) * scale / span) : Math.floor((w - lo) * scale / span);
  }
  return [lo, hi];
}

// Histogram equalisation over 32 bins between multiples of 1024 words around the scene.
function levelsHistogram(table, out) {
  const [sceneLo, sceneHi] = tableRange(table);
  const lo = sceneLo & ~1023, hi = (sceneHi & ~1023) + 1024;
  const span = hi - lo || 1024, bins = new Uint32Array(32);
  const binOf = (w) => (w < lo ? 0 : w >= hi ? Math.floor((span - 1) * 32 / span) : Math.floor((w - lo) * 32 / span));
  for (let i = 0; i < table.length; i++) bins[binOf(table[i])]++;
  const slope = new Uint32Array(32), base = new Uint32Array(32);
  for (let b = 0; b < 32; b++) slope[b] = Math.floor(bins[b] * LEVELS / table.length);
  for (let b = 1; b < 32; b++) base[b] = base[b - 1] + slope[b - 1];
  const bw = Math.floor(span / 32);
  for (let i = 0; i < table.length; i++) {
    const w = table[i];
    if (w < lo) { out[i] = 0; continue; }
    const o = w >= hi ? span - 1 : w - lo, b = Math.floor(o * 32 / span);
    out[i] = Math.min(LEVELS - 1, base[b] + Math.floor((o % bw) * slope[b] / bw));
  }
  return [sceneLo, sceneHi];
}

function colourOf(level) {
  const palette = state.settings.palette;
  if (palette === 'grey') { const g = level >> 2; return (g << 16) | (g << 8) | g; }
  return state.palettes[palette][level];
}

let levels = null, imageData = null;

function render() {
  const { table, width, height, settings } = state;
  const canvas = $('frame');
  if (canvas.width !== width || canvas.height !== height || !imageData) {
    canvas.width = width; canvas.height = height;
    imageData = canvas.getContext('2d').createImageData(width, height);
    levels = new Uint16Array(width * height);
  }
  let range;
  if (settings.gain === 'locked') {
    range = [Math.round(settings.range[0] * 100), Math.round(settings.range[1] * 100)];
    levelsLocked(table, range[0], range[1], levels);
  } else if (settings.gain === 'histogram') {
    range = levelsHistogram(table, levels);
  } else {
    range = levelsLinear(table, levels);
  }
  const bands = settings.isotherms.filter((b) => b.on).map((b) => ({
    // The words the band holds, rounded inwards as the server rounds them.
    lo: Math.ceil(b.low * 100), hi: Math.floor(b.high * 100), rgb: parseInt(b.color.slice(1), 16),
  }));
  const pixels = imageData.data;
  for (let i = 0; i < table.length; i++) {
    let c = colourOf(levels[i]);
    for (const band of bands) if (table[i] >= band.lo && table[i] <= band.hi) { c = band.rgb; break; }
    pixels[4 * i] = c >> 16; pixels[4 * i + 1] = (c >> 8) & 255; pixels[4 * i + 2] = c & 255; pixels[4 * i + 3] = 255;
  }
  canvas.getContext('2d').putImageData(imageData, 0, 0);
  $('bar-low').textContent = formatValue(range[0] / 100);
  $('bar-high').textContent = formatValue(range[1] / 100);
  drawOverlay();
  updateReadout();
}

function drawColourBar() {
  const bar = $('colour-bar'), context = bar.getContext('2d'), strip = context.createImageData(256, 1);
  for (let x = 0; x < 256; x++) {
    const c = colourOf(x * 4);
    strip.data.set([c >> 16, (c >> 8) & 255, c & 255, 255], 4 * x);
  }
  context.putImageData(strip, 0, 0);
}

// ---- overlay: hot and cold spots, regions, the region being drawn ---------------------------
const SVG = 'http://www.w3.org/2000/svg';
function svg(name, attributes, text) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, v);
  if (text !== undefined) node.textContent = text;
  return node;
}

function hottestAndColdest() {
  const { table, width } = state;
  let min = 0, max = 0;
  for (let i = 1; i < table.length; i++) {
    if (table[i] < table[min]) min = i;
    if (table[i] > table[max]) max = i;
  }
  const at = (i) => ({ x: i % width, y: Math.floor(i / width), kelvin: table[i] / 100 });
  return { cold: at(min), hot: at(max) };
}

function regionShape(region, colour) {
  const [a, b] = region.points;
  const style = { fill: 'none', stroke: colour };
  switch (region.kind) {
    case 'point': return svg('circle', Object.assign({ cx: a[0] + 0.5, cy: a[1] + 0.5, r: 1.5 }, style));
    case 'line': return svg('line', Object.assign({ x1: a[0] + 0.5, y1: a[1] + 0.5, x2: b[0] + 0.5, y2: b[1] + 0.5 }, style));
    case 'ellipse': return svg('ellipse', Object.assign({
      cx: (a[0] + b[0] + 1) / 2, cy: (a[1] + b[1] + 1) / 2, rx: (Math.abs(b[0] - a[0]) + 1) / 2, ry: (Math.abs(b[1] - a[1]) + 1) / 2,
    }, style));
    default: return svg('rect', Object.assign({
      x: Math.min(a[0], b[0]), y: Math.min(a[1], b[1]), width: Math.abs(b[0] - a[0]) + 1, height: Math.abs(b[1] - a[1]) + 1,
    }, style));
  }
}

function drawOverlay() {
  const overlay = $('overlay');
  overlay.setAttribute('viewBox', `0 0 ${state.width} ${state.height}`);
  overlay.replaceChildren();
  overlay.style.fontSize = (Math.max(state.width, state.height) / 32) + 'px';
  const { hot, cold } = hottestAndColdest();
  for (const [spot, colour, name] of [[hot, '#ff3030', 'hot'], [cold, '#30a0ff', 'cold']]) {
    overlay.append(svg('path', { d: `M${spot.x - 2} ${spot.y + 0.5}h5M${spot.x + 0.5} ${spot.y - 2}v5`, stroke: colour, class: name + '-spot' }));
    const anchor = spot.x > state.width * 0.7 ? 'end' : 'start';
    overlay.append(svg('text', { x: spot.x + (anchor === 'end' ? -2 : 3), y: Math.max(4, spot.y), 'text-anchor': anchor }, formatValue(spot.kelvin)));
  }
  state.regions.forEach((region, i) => {
    overlay.append(regionShape(region, '#ffffff'));
    const [x, y] = region.points[0];
    overlay.append(svg('text', { x: x + 1, y: Math.max(4, y - 1) }, String(i + 1)));
  });
  if (state.drawing) overlay.append(regionShape(state.drawing, '#ffff00'));
}

// ---- pointer: temperature readout and region drawing ----------------------------------------
function pixelAt(event) {
  const rect = $('overlay').getBoundingClientRect();
  const x = Math.floor((event.clientX - rect.left) / rect.width * state.width);
  const y = Math.floor((event.clientY - rect.top) / rect.height * state.height);
  return [Math.min(state.width - 1, Math.max(0, x)), Math.min(state.height - 1, Math.max(0, y))];
}

function updateReadout() {
  const readout = $('readout');
  if (!state.hoverPixel || !state.table) return;
  const [x, y] = state.hoverPixel;
  const kelvin = state.table[y * state.width + x] / 100;
  readout.dataset.x = x; readout.dataset.y = y; readout.dataset.frame = state.number;
  readout.textContent = `x ${x}, y ${y}: ${formatValue(kelvin)}`;
}

function currentTool() { return document.querySelector('input[name=tool]:checked').value; }

function setUpPointer() {
  const overlay = $('overlay');
  overlay.addEventListener('pointermove', (event) => {
    state.hoverPixel = pixelAt(event);
    if (state.drawing) state.drawing.points[1] = state.hoverPixel;
    updateReadout();
    if (state.drawing) drawOverlay();
  });
  overlay.addEventListener('pointerdown', (event) => {
    state.hoverPixel = pixelAt(event);
    updateReadout();
    const tool = currentTool();
    if (!tool || state.regions.length >= 8) return;
    overlay.setPointerCapture(event.pointerId);
    state.drawing = { kind: tool, points: tool === 'point' ? [state.hoverPixel] : [state.hoverPixel, state.hoverPixel] };
    drawOverlay();
  });
  overlay.addEventListener('pointerup', () => {
    if (!state.drawing) return;
    state.regions.push(state.drawing);
    state.drawing = null;
    sendRegions();
  });
}

async function sendRegions() {
  const { ok, answer } = await post('/api/regions', { regions: state.regions });
  if (ok) state.regions = answer.regions;
  drawOverlay();
  refreshStats();
}

// ---- statistics from the server (the library's measurement) ---------------------------------
async function refreshStats() {
  try {
    state.stats = await getJson('/stats.json');
  } catch (e) {
    return;
  }
  const unit = state.stats.unit, list = $('region-list');
  list.replaceChildren();
  state.stats.regions.forEach((item, i) => {
    const row = document.createElement('tr');
    const cells = item.stats ? [item.stats.min, item.stats.mean, item.stats.max].map((v) => v.toFixed(2) + ' ' + unitSymbol(unit))
      : [item.error, '', ''];
    for (const text of [String(i + 1), item.region.kind].concat(cells)) {
      const cell = document.createElement('td');
      cell.textContent = text;
      row.append(cell);
    }
    row.dataset.frame = state.stats.frame;
    list.append(row);
  });
}

// ---- frames ---------------------------------------------------------------------------------
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function countFrame(number) {
  if (state.number && number > state.number + 1) state.dropped += number - state.number - 1;
  state.number = number;
  const now = performance.now();
  state.frameTimes.push(now);
  while (state.frameTimes.length && now - state.frameTimes[0] > 2000) state.frameTimes.shift();
  $('frame-number').textContent = number;
  $('dropped').textContent = state.dropped;
  if (state.frameTimes.length > 1) {
    const span = (state.frameTimes[state.frameTimes.length - 1] - state.frameTimes[0]) / 1000;
    $('fps').textContent = ((state.frameTimes.length - 1) / span).toFixed(1);
  }
}

async function frameLoop() {
  for (;;) {
    try {
      const response = await fetch('/api/frame?after=' + state.number, { headers: authHeaders, cache: 'no-store' });
      if (response.status === 204) continue;
      if (!response.ok) { await sleep(1000); continue; }
      const words = new Uint16Array(await response.arrayBuffer());
      state.width = Number(response.headers.get('X-Width'));
      state.height = Number(response.headers.get('X-Height'));
      const ffc = Number(response.headers.get('X-FFC-State'));
      $('ffc-state').textContent = ffc === 3 ? 'idle' : 'running';
      state.table = words;
      countFrame(Number(response.headers.get('X-Frame-Number')));
      render();
    } catch (e) {
      await sleep(1000);
    }
  }
}

// ---- controls -------------------------------------------------------------------------------
function showSettings() {
  const s = state.settings;
  $('palette').value = s.palette;
  $('gain').value = s.gain;
  $('unit').value = s.unit;
  $('range-low').value = toUnit(s.range[0], s.unit).toFixed(1);
  $('range-high').value = toUnit(s.range[1], s.unit).toFixed(1);
  $('noise-filter').checked = s.noiseFilter;
  $('emissivity').value = s.emissivity;
  $('reflected').value = toUnit(s.reflectedKelvin, s.unit).toFixed(1);
  s.isotherms.forEach((iso, n) => {
    $(`iso-on-${n}`).checked = iso.on;
    $(`iso-low-${n}`).value = toUnit(iso.low, s.unit).toFixed(1);
    $(`iso-high-${n}`).value = toUnit(iso.high, s.unit).toFixed(1);
    $(`iso-colour-${n}`).value = iso.color;
  });
  drawColourBar();
}

// Applies a change here at once and asks the server to take it (for the stream and snapshots). One
// request at a time, changes made meanwhile go together in the next: the server handles requests on
// separate connections side by side, so the last one sent need not be the last one applied.
let pendingChange = null;
let sendingSettings = false;
async function changeSettings(change) {
  Object.assign(state.settings, change);
  if (state.table) render();
  drawColourBar();
  pendingChange = Object.assign(pendingChange || {}, change);
  if (sendingSettings) return;
  sendingSettings = true;
  try {
    while (pendingChange) {
      const sent = pendingChange;
      pendingChange = null;
      const { ok, answer } = await post('/api/settings', sent);
      if (pendingChange) continue; // newer inputs stand until their own answer
      if (ok) state.settings = answer;
      showSettings();
      if (sent.unit) refreshStats();
    }
  } catch (e) {
    message('Cannot reach KORVANView: ' + e.message);
  } finally {
    sendingSettings = false;
  }
}

function rangeFromInputs() {
  const unit = state.settings.unit;
  return [fromUnit(Number($('range-low').value), unit), fromUnit(Number($('range-high').value), unit)];
}

// One row of inputs per band the server keeps; where bands overlap, the first one paints.
function buildIsothermRows(count) {
  const rows = $('iso-bands');
  rows.replaceChildren();
  for (let n = 0; n < count; n++) {
    const row = document.createElement('div');
    row.className = 'iso-band';
    row.innerHTML = `<label><input id="iso-on-${n}" type="checkbox"> ${n + 1}</label>` +
      `<label>From <input id="iso-low-${n}" type="number" step="0.1"></label>` +
      `<label>To <input id="iso-high-${n}" type="number" step="0.1"></label>` +
      `<input id="iso-colour-${n}" type="color" aria-label="Colour of band ${n + 1}">`;
    rows.appendChild(row);
    for (const id of ['iso-on', 'iso-low', 'iso-high', 'iso-colour']) {
      $(`${id}-${n}`).onchange = () => changeSettings({ isotherms: isothermsFromInputs() });
    }
  }
}

function isothermsFromInputs() {
  const unit = state.settings.unit;
  return state.settings.isotherms.map((_, n) => {
    const low = fromUnit(Number($(`iso-low-${n}`).value), unit), high = fromUnit(Number($(`iso-high-${n}`).value), unit);
    return { on: $(`iso-on-${n}`).checked, low: Math.min(low, high), high: Math.max(low, high), color: $(`iso-colour-${n}`).value };
  });
}

function setUpControls() {
  $('palette').onchange = () => changeSettings({ palette: $('palette').value });
  $('gain').onchange = () => changeSettings({ gain: $('gain').value });
  $('unit').onchange = () => changeSettings({ unit: $('unit').value });
  $('range-low').onchange = $('range-high').onchange = () => changeSettings({ gain: 'locked', range: rangeFromInputs() });
  $('lock-now').onclick = () => {
    if (!state.table) return;
    const [lo, hi] = tableRange(state.table);
    changeSettings({ gain: 'locked', range: [lo / 100, Math.max(hi, lo + 10) / 100] });
  };
  $('crisp').onchange = () => $('frame').classList.toggle('crisp', $('crisp').checked);
  $('frame').classList.toggle('crisp', $('crisp').checked);
  $('noise-filter').onchange = () => changeSettings({ noiseFilter: $('noise-filter').checked });
  $('emissivity').onchange = () => changeSettings({ emissivity: Number($('emissivity').value) });
  $('reflected').onchange = () => changeSettings({ reflectedKelvin: fromUnit(Number($('reflected').value), state.settings.unit) });
  $('clear-regions').onclick = () => { state.regions = []; sendRegions(); };
  $('record').onclick = async () => {
    const { ok, answer } = await post(state.recording ? '/api/record/stop' : '/api/record/start');
    if (ok) {
      state.recording = answer.recording;
      message((state.recording ? 'Recording to ' : 'Recorded ') + answer.file);
    }
    showRecording();
  };
  $('ffc').onclick = () => post('/api/ffc');
  $('pause').onclick = async () => {
    const { ok, answer } = await post('/api/playback', { pause: !(state.playback && state.playback.paused) });
    if (ok) showPlayback(answer);
  };
  $('speed').onchange = () => post('/api/playback', { speed: Number($('speed').value) });
  $('position').onchange = () => {
    if (state.playback) post('/api/playback', { seekMs: Math.round($('position').value / 1000 * state.playback.lengthMs) });
  };
}

function showRecording() {
  $('record').textContent = state.recording ? 'Stop recording' : 'Record';
  $('record').classList.toggle('on', state.recording);
  $('recording-state').hidden = !state.recording;
}

function showPlayback(playback) {
  state.playback = playback;
  $('pause').textContent = playback.paused ? 'Play' : 'Pause';
  if (playback.lengthMs > 0 && document.activeElement !== $('position'))
    $('position').value = Math.round(playback.positionMs / playback.lengthMs * 1000);
}

async function statusLoop() {
  for (;;) {
    try {
      const status = await getJson('/api/status');
      state.recording = status.recording;
      showRecording();
      if (status.playback) showPlayback(status.playback);
    } catch (e) { /* the frame loop reports a lost server */ }
    await refreshStats();
    await sleep(1000);
  }
}

async function start() {
  try {
    const [status, palettes] = await Promise.all([getJson('/api/status'), getJson('/api/palettes')]);
    state.palettes = palettes;
    state.settings = status.settings;
    state.regions = status.regions;
    state.width = status.width;
    state.height = status.height;
    // As wide as the column allows, as long as it stays within 80 % of the window's height.
    $('frame-box').style.aspectRatio = `${status.width} / ${status.height}`;
    $('frame-box').style.maxWidth = `calc(80vh * ${status.width} / ${status.height})`;
    $('playback-controls').hidden = status.source !== 'recording';
    $('record').disabled = status.source === 'recording';
    $('ffc').disabled = !status.ffc;
    for (const name of ['snapshot-png', 'snapshot-tiff']) $(name).hidden = !status.snapshots;
    if (!token) message('Read-only: open the address KORVANView printed (with its #token=) to change settings.');
  } catch (e) {
    message('Cannot reach KORVANView: ' + e.message);
    return;
  }
  buildIsothermRows(state.settings.isotherms.length);
  showSettings();
  setUpControls();
  setUpPointer();
  frameLoop();
  statusLoop();
}

start();
