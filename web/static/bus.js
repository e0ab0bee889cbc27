// SPDX-License-Identifier: MIT
// The bus page: each port, its adapter and its buttons in search order, live.
import { el } from './api.js';

// A port's buttons as they stand after an event; those that left stay, shown gone.
export function busevent(state, update) {
  if (!state.bus) return;
  const port = state.bus.ports.find((p) => p.port === update.port);
  if (!port) return;
  const now = new Set(update.buttons.map((b) => b.rom));
  for (const button of port.buttons)
    if (!now.has(button.rom)) state.gone.set(button.rom, { button, port: update.port, time: update.time });
  for (const rom of now) state.gone.delete(rom);
  port.buttons = update.buttons;
  port.adapter = update.adapter;
}

export function romid(rom) { return rom.replaceAll(' ', ''); }

function row(button, gone) {
  const tr = el('tr', { class: gone ? 'gone' : '', 'data-rom': button.rom },
    el('td', {}, gone ? el('span', { class: 'mono', text: button.rom })
      : el('a', { href: '#/button/' + romid(button.rom), class: 'mono', text: button.rom })),
    el('td', { class: 'mono', text: button.family + 'h' }),
    el('td', { text: button.model === null ? 'family ' + button.family + 'h' : button.model }),
    el('td', { text: gone ? 'left ' + gone.time : (button.check_valid ? 'check valid' : 'check byte wrong') }));
  return tr;
}

export function renderbus(view, state) {
  view.replaceChildren();
  const bus = state.bus;
  if (!bus) {
    view.append(el('p', { class: 'muted', text: 'Waiting for the bus…' }));
    return;
  }
  for (const port of bus.ports) {
    const section = el('section', { class: 'port', id: 'port-' + port.port });
    const count = port.buttons.length;
    section.append(el('h2', {
      text: 'Port ' + port.port + ' (' + port.address + '): ' +
        (!bus.available ? 'unknown' : port.adapter ? 'adapter, ' + count + (count === 1 ? ' button' : ' buttons') : 'no adapter'),
    }));
    const gone = [...state.gone.values()].filter((g) => g.port === port.port);
    if (count > 0 || gone.length > 0) {
      const body = el('tbody');
      for (const button of port.buttons) body.append(row(button, null));
      for (const left of gone) body.append(row(left.button, left));
      section.append(el('table', { class: 'buttons' },
        el('thead', {}, el('tr', {}, el('th', { text: 'ROM' }), el('th', { text: 'Family' }), el('th', { text: 'Model' }),
          el('th', { text: '' }))), body));
    }
    view.append(section);
  }
}
