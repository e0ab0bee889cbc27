// SPDX-License-Identifier: MIT
// A button's page: its ROM, what it holds, and (with --writes and the token) its writes.
import { el, get, post, settoken, hastoken } from './api.js';

function printable(hex) {
  let text = '';
  for (let i = 0; i < hex.length; i += 2) {
    const code = parseInt(hex.slice(i, i + 2), 16);
    text += code >= 0x20 && code < 0x7f ? String.fromCharCode(code) : '.';
  }
  return text;
}

function spaced(hex) { return hex.match(/../g).join(' '); }

// Times come as RFC 3339 text in UTC; they go back as seconds since 1970.
function seconds(text) { return Math.floor(Date.parse(text) / 1000); }
function when(count) { return new Date(count * 1000).toISOString().replace('.000Z', 'Z'); }

function pages(button) {
  const body = el('tbody');
  button.pages.forEach((hex, page) => body.append(el('tr', { 'data-page': String(page) },
    el('td', { text: String(page) }), el('td', { class: 'hex', text: spaced(hex) }),
    el('td', { class: 'mono text', text: printable(hex) }))));
  return el('table', { class: 'pages' },
    el('thead', {}, el('tr', {}, el('th', { text: 'Page' }), el('th', { text: 'Hex' }), el('th', { text: 'Text' }))), body);
}

let ticking = null;

function clock(button) {
  const registers = button.clock;
  const read = Date.now();
  const shown = el('span', { class: 'mono', id: 'clock', text: registers.clock });
  clearInterval(ticking);
  // Ticks from the reading while the oscillator runs; read again now and then.
  if (registers.bits.OSC) ticking = setInterval(() => {
    if (!shown.isConnected) return clearInterval(ticking);
    shown.textContent = when(seconds(registers.clock) + Math.floor((Date.now() - read) / 1000));
  }, 1000);
  const bits = el('tbody');
  for (const [name, on] of Object.entries(registers.bits))
    bits.append(el('tr', {}, el('td', { class: 'mono', text: name }), el('td', { text: on ? 'on' : 'off' })));
  return el('div', { class: 'panel', id: 'clock-panel' },
    el('h3', { text: 'Clock' }),
    el('p', {}, 'Clock ', shown, registers.bits.OSC ? '' : ' (oscillator off)'),
    el('table', {}, el('tbody', {},
      el('tr', {}, el('th', { text: 'Clock alarm' }), el('td', { class: 'mono', text: registers.clock_alarm })),
      el('tr', {}, el('th', { text: 'Timer' }), el('td', { text: registers.timer + ' s' })),
      el('tr', {}, el('th', { text: 'Timer alarm' }), el('td', { text: registers.timer_alarm + ' s' })),
      el('tr', {}, el('th', { text: 'Cycles' }), el('td', { text: String(registers.cycles) })),
      el('tr', {}, el('th', { text: 'Cycles alarm' }), el('td', { text: String(registers.cycles_alarm) })),
      el('tr', {}, el('th', { text: 'Register page' }), el('td', { class: 'hex', text: spaced(registers.registers) })))),
    el('h3', { text: 'Bits' }), el('table', { class: 'bits' }, bits));
}

function field(label, input) { return [el('label', { text: label, for: input.id }), input]; }

function writer(view, button, rom) {
  const showclock = (reply) => {
    if (!reply) return;
    button.clock = reply.clock;
    view.querySelector('#clock-panel').replaceWith(clock(button));
  };
  const result = el('p', { id: 'write-result', role: 'status' });
  const done = (promise, what) => promise.then((reply) => {
    result.className = 'ok';
    result.replaceChildren(what + ' done: ', el('a', { href: '#/traffic', text: 'its traffic' }), '.');
    return reply;
  }).catch((error) => {
    result.className = 'error';
    result.textContent = what + ' failed: ' + error.message;
  });
  const token = el('input', { type: 'password', id: 'token', autocomplete: 'off', placeholder: 'from the token file' });
  if (hastoken()) token.placeholder = 'given';
  token.addEventListener('change', () => settoken(token.value.trim()));
  const forms = [el('h3', { text: 'Writes' }), el('form', { class: 'write', onsubmit: (e) => e.preventDefault() },
    ...field('Token', token))];
  const hasmemory = button.pages !== undefined;
  if (hasmemory) {
    const page = el('input', { type: 'number', id: 'write-page', min: '0', max: String(button.pages.length - 1), value: '0' });
    const data = el('input', { type: 'text', id: 'write-data', maxlength: '64', placeholder: 'text, or 64 hex digits' });
    const ashex = el('input', { type: 'checkbox', id: 'write-hex' });
    forms.push(el('form', { class: 'write', id: 'page-form', onsubmit: (e) => {
      e.preventDefault();
      done(post('/api/button/' + rom, { op: 'page', page: Number(page.value), data: data.value, data_hex: ashex.checked }),
        'Page ' + page.value + ' write').then((reply) => {
        // Shown from the reply: reading the button again would make that the last traffic.
        const row = view.querySelector('tr[data-page="' + reply.page + '"]');
        if (reply && row) {
          row.children[1].textContent = spaced(reply.data);
          row.children[2].textContent = printable(reply.data);
        }
      });
    } }, ...field('Page', page), ...field('Data', data), ...field('Hex', ashex), el('span'),
    el('button', { type: 'submit', id: 'write-page-button', text: 'Write page' })));
  }
  if (button.clock) {
    const set = (time) => done(post('/api/button/' + rom, { op: 'clock', time }), 'Setting the clock').then(showclock);
    forms.push(el('p', {},
      el('button', { type: 'button', id: 'clock-browser', text: 'Set to this browser\'s time',
        onclick: () => set(Math.floor(Date.now() / 1000)) }), ' ',
      el('button', { type: 'button', id: 'clock-host', text: 'Set to the host\'s time', onclick: () => set('host') })));
    const alarm = el('input', { type: 'number', id: 'clock-alarm', min: '0', value: String(seconds(button.clock.clock_alarm)) });
    const bitboxes = {};
    const bits = el('span');
    for (const [name, on] of Object.entries(button.clock.bits)) {
      if (['RTF', 'ETF', 'CCF'].includes(name)) continue;
      bitboxes[name] = el('input', { type: 'checkbox', id: 'bit-' + name });
      bitboxes[name].checked = on;
      bits.append(el('label', {}, bitboxes[name], ' ' + name + ' '));
    }
    const permanent = el('input', { type: 'checkbox', id: 'confirm-permanent' });
    forms.push(el('form', { class: 'write', id: 'registers-form', onsubmit: (e) => {
      e.preventDefault();
      const request = { op: 'registers', clock_alarm: Number(alarm.value), bits: {} };
      for (const [name, box] of Object.entries(bitboxes)) request.bits[name] = box.checked;
      if (permanent.checked) request.confirm = 'permanent';
      done(post('/api/button/' + rom, request), 'Writing the registers').then(showclock);
    } }, ...field('Clock alarm (s since 1970)', alarm), el('span', { text: 'Bits' }), bits,
    el('span'), el('label', {}, permanent, ' Set write protection for good (WPR, WPE, WPC cannot be cleared again)'),
    el('span'), el('button', { type: 'submit', text: 'Write registers' })));
  }
  if (button.subkeys) {
    const number = el('input', { type: 'number', id: 'subkey-number', min: '0', max: '2', value: '0' });
    const password = el('input', { type: 'password', id: 'subkey-password', autocomplete: 'off', maxlength: '8' });
    const id = el('input', { type: 'text', id: 'subkey-id', maxlength: '8' });
    const data = el('input', { type: 'text', id: 'subkey-data', maxlength: '48' });
    const shown = el('p', { class: 'mono', id: 'subkey-read' });
    const send = (action) => {
      const request = { op: 'subkey', action, subkey: Number(number.value), password: password.value };
      if (action === 'write') { request.id = id.value; request.data = data.value; }
      // Sent once: the field is emptied before the answer comes.
      password.value = '';
      done(post('/api/button/' + rom, request), 'Subkey ' + action).then((reply) => {
        if (reply && action === 'read') shown.textContent = 'ID ' + spaced(reply.id) + '  data ' + printable(reply.data);
      });
    };
    forms.push(el('form', { class: 'write', id: 'subkey-form', onsubmit: (e) => e.preventDefault() },
      ...field('Subkey', number), ...field('Password', password), ...field('New ID', id), ...field('New data', data),
      el('span'), el('span', {}, el('button', { type: 'button', text: 'Read', onclick: () => send('read') }), ' ',
        el('button', { type: 'button', text: 'Write', onclick: () => send('write') }))), shown);
  }
  forms.push(result);
  return el('div', { class: 'panel' }, ...forms);
}

export async function renderbutton(view, state, rom) {
  view.replaceChildren(el('p', { class: 'muted', text: 'Reading ' + rom + '…' }));
  let button;
  try {
    button = await get('/api/button/' + encodeURIComponent(rom));
  } catch (error) {
    view.replaceChildren(el('p', { class: 'error', id: 'button-error', text: error.message }));
    return;
  }
  const writes = (await get('/api/bus')).writes;
  const parts = [
    el('h2', { id: 'button-rom', class: 'mono', text: button.rom }),
    el('p', { text: (button.model === null ? 'family ' + button.family + 'h' : button.model) + ' on port ' + button.port +
      (button.check_valid ? '' : ', check byte wrong') }),
  ];
  if (button.clock) parts.push(clock(button));
  if (button.pages) parts.push(el('div', { class: 'panel' }, el('h3', { text: 'Memory' }), pages(button)));
  if (button.subkeys) {
    const list = el('ul', { id: 'subkeys' });
    button.subkeys.forEach((id, n) => list.append(el('li', {},
      'Subkey ' + n + ': ', el('span', { class: 'mono', text: spaced(id) }), ' “', el('span', { text: printable(id) }), '”')));
    parts.push(el('div', { class: 'panel' }, el('h3', { text: 'Subkeys' }), list));
  }
  if (writes) parts.push(writer(view, button, rom));
  parts.push(el('p', {}, el('a', { href: '#/traffic', text: 'The traffic of this reading' })));
  view.replaceChildren(...parts);
}
