// SPDX-License-Identifier: MIT
// The events page: arrivals and leavings, newest first, live.
import { el } from './api.js';

const kept = 500;

export function addevent(state, event) {
  state.events.unshift(event);
  if (state.events.length > kept) state.events.length = kept;
}

export function renderevents(view, state) {
  const body = el('tbody');
  for (const event of state.events)
    body.append(el('tr', { class: 'event ' + event.event },
      el('td', { class: 'mono', text: event.time }),
      el('td', { text: event.event }),
      el('td', { text: String(event.port) }),
      el('td', { class: 'mono', text: event.rom }),
      el('td', { text: event.model === null ? '' : event.model })));
  view.replaceChildren(el('h2', { text: 'Events' }),
    state.events.length === 0 ? el('p', { class: 'muted', text: 'No event yet.' })
      : el('table', { id: 'events' }, el('thead', {}, el('tr', {}, el('th', { text: 'Time' }), el('th', { text: 'Event' }),
        el('th', { text: 'Port' }), el('th', { text: 'ROM' }), el('th', { text: 'Model' }))), body));
}
