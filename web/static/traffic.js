// SPDX-License-Identifier: MIT
// The traffic page: the last operation made from a page, drawn as a timing diagram from
// the tracer's records: resets and presence pulses, ROM and device commands, bytes by way.
import { el, get } from './api.js';

const svgns = 'http://www.w3.org/2000/svg';
function svg(tag, attributes = {}, text) {
  const node = document.createElementNS(svgns, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

const left = 190;   // the labels' column
const cell = 26;    // one byte
const high = 6;     // the wire idle, from the row's top
const low = 26;     // the wire pulled low

// One row: the wire with what it carried, and its meaning on the left.
function row(group, record, y) {
  const label = (text) => group.append(svg('text', { x: 6, y: y + 20, class: 'label' }, text.slice(0, 28)));
  const wire = (points) => group.append(svg('polyline', { class: 'wire', points: points.map(([x, dy]) => x + ',' + (y + dy)).join(' ') }));
  const byte = (x, b) => {
    group.append(svg('rect', { x, y: y + high, width: cell - 2, height: low - high, rx: 3,
      class: b.dir === '<' ? 'read' : 'write' }));
    group.append(svg('text', { x: x + 4, y: y + 20 }, b.hex));
  };
  if (record.kind === 'reset') {
    label(record.presence ? 'reset, presence' : 'reset, no presence');
    group.append(svg('rect', { x: left + 10, y: y + high, width: 120, height: low - high, class: 'reset' }));
    wire([[left, high], [left + 10, high], [left + 10, low], [left + 130, low], [left + 130, high], [left + 150, high]]
      .concat(record.presence ? [[left + 150, low], [left + 190, low], [left + 190, high]] : [])
      .concat([[left + 240, high]]));
    group.append(svg('text', { x: left + 40, y: y + 20 }, 'reset'));
    if (record.presence) group.append(svg('text', { x: left + 196, y: y + 20, class: 'label' }, 'presence'));
    return 32;
  }
  if (record.kind === 'rom' || record.kind === 'command' || record.kind === 'data') {
    const bytes = record.kind === 'rom' ? [{ dir: '>', hex: record.code }] : record.bytes;
    label(record.kind === 'data' ? (bytes[0] && bytes[0].dir === '<' ? 'read' : 'written') + ', ' + bytes.length + ' bytes'
      : record.code + 'h ' + record.name);
    bytes.forEach((b, i) => byte(left + i * cell, b));
    if (record.kind === 'rom') group.append(svg('text', { x: left + cell + 8, y: y + 20, class: 'label' }, record.detail));
    return 32;
  }
  label(record.text);
  return 24;
}

export function draw(records) {
  const picture = svg('svg', { class: 'diagram', id: 'diagram', role: 'img' });
  const group = svg('g');
  picture.append(group);
  let y = 4;
  let widest = 600;
  for (const record of records) {
    if (record.kind === 'totals' || record.kind === 'port') continue;
    const rowgroup = svg('g', { 'data-kind': record.kind });
    group.append(rowgroup);
    y += row(rowgroup, record, y);
    if (record.bytes) widest = Math.max(widest, left + record.bytes.length * cell + 10);
  }
  picture.setAttribute('width', String(widest));
  picture.setAttribute('height', String(y + 4));
  return picture;
}

export async function rendertraffic(view) {
  let traffic;
  try {
    traffic = await get('/api/traffic');
  } catch (error) {
    view.replaceChildren(el('p', { class: 'error', text: error.message }));
    return;
  }
  const parts = [el('h2', { text: 'Traffic of the last operation' })];
  if (!traffic.recorded) parts.push(el('p', { class: 'muted', text: traffic.why }));
  if (!traffic.operation) {
    parts.push(el('p', { class: 'muted', id: 'no-traffic', text: 'No operation has been made from a page yet.' }));
  } else {
    parts.push(el('p', { id: 'traffic-title' }, traffic.operation + ' on ', el('span', { class: 'mono', text: traffic.rom }),
      ', port ' + traffic.port + ', at ' + traffic.time +
      (traffic.error ? ': failed, ' + traffic.error.message : '')));
    parts.push(draw(traffic.records));
    const lines = el('pre', { class: 'mono', id: 'traffic-lines' });
    lines.textContent = traffic.records.map((r) => r.text).join('\n');
    parts.push(el('details', {}, el('summary', { text: 'The trace as text' }), lines));
  }
  view.replaceChildren(...parts);
}
