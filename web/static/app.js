// SPDX-License-Identifier: MIT
// The pages by the address's fragment: #/ the bus, #/button/ROM, #/events, #/traffic.
import { connect, get, on } from './api.js';
import { renderbus, busevent } from './bus.js';
import { renderbutton } from './button.js';
import { renderevents, addevent } from './events.js';
import { rendertraffic } from './traffic.js';

const state = { bus: null, events: [], gone: new Map(), traffic: null };
const view = document.getElementById('view');
const status = document.getElementById('status');
const banner = document.getElementById('banner');

function route() {
  const hash = location.hash || '#/';
  for (const id of ['nav-bus', 'nav-events', 'nav-traffic']) document.getElementById(id).classList.remove('current');
  if (hash.startsWith('#/button/')) return { page: 'button', rom: hash.slice(9) };
  if (hash === '#/events') return { page: 'events', nav: 'nav-events' };
  if (hash === '#/traffic') return { page: 'traffic', nav: 'nav-traffic' };
  return { page: 'bus', nav: 'nav-bus' };
}

function render() {
  const where = route();
  if (where.nav) document.getElementById(where.nav).classList.add('current');
  view.dataset.page = where.page;
  if (where.page === 'bus') renderbus(view, state);
  else if (where.page === 'events') renderevents(view, state);
  else if (where.page === 'traffic') rendertraffic(view, state);
  else renderbutton(view, state, where.rom);
}

function showbus() {
  const bus = state.bus;
  if (bus && !bus.available) {
    banner.hidden = false;
    banner.textContent = 'The bus is not there: ' + bus.why + '. The page comes back with it.';
  } else {
    banner.hidden = true;
  }
  document.getElementById('footer').textContent =
    bus ? (bus.where ? 'bus ' + bus.where + ' · ' : '') + (bus.writes ? 'writes allowed with the token' : 'read-only') : '';
}

on('connection', (up) => {
  status.textContent = up ? 'live' : 'reconnecting';
  status.className = 'status ' + (up ? 'live' : 'gone');
  if (!up) {
    banner.hidden = false;
    banner.textContent = 'zeb-web is not answering; trying again.';
  }
});
on('bus', (bus) => {
  state.bus = bus;
  showbus();
  if (view.dataset.page !== 'button') render();
});
on('event', (event) => {
  addevent(state, event);
  if (view.dataset.page === 'events') renderevents(view, state);
});
on('port', (port) => {
  busevent(state, port);
  if (view.dataset.page === 'bus') renderbus(view, state);
});
on('traffic', () => {
  if (view.dataset.page === 'traffic') rendertraffic(view, state);
});

// At each (re)connection: what happened while the page was away is in the server's list.
function loadevents() {
  get('/api/events').then((body) => {
    state.events = body.events.slice().reverse();
    if (view.dataset.page === 'events') renderevents(view, state);
  }).catch(() => {});
}
on('connection', (up) => { if (up) loadevents(); });

window.addEventListener('hashchange', render);
render();
connect();
