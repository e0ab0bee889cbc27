// SPDX-License-Identifier: MIT
// The server's JSON and its live stream. Text from the bus only ever goes in as text.

export async function get(path) {
  const response = await fetch(path, { headers: { Accept: 'application/json' } });
  const body = await response.json();
  if (!response.ok) throw new Error(body.error ? body.error.message : response.statusText);
  return body;
}

// The token lives in this page's memory only; a reload asks for it again.
let token = '';
export function settoken(value) { token = value; }
export function hastoken() { return token !== ''; }

export async function post(path, request) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
    body: JSON.stringify(request),
  });
  const body = await response.json();
  if (!response.ok) throw new Error(body.error ? body.error.message : response.statusText);
  return body;
}

// An element with its text and attributes set as properties, never parsed as markup.
export function el(tag, properties = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(properties)) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

// The live stream: every message goes to the listeners of its name. EventSource reconnects
// on its own, and the server opens each stream with the bus as it is now.
const listeners = {};
export function on(name, listener) { (listeners[name] ||= []).push(listener); }
function dispatch(name, data) { for (const listener of listeners[name] || []) listener(data); }

export function connect() {
  const source = new EventSource('/api/live');
  source.onopen = () => dispatch('connection', true);
  source.onerror = () => dispatch('connection', false);
  for (const name of ['bus', 'event', 'port', 'traffic'])
    source.addEventListener(name, (message) => dispatch(name, JSON.parse(message.data)));
  return source;
}
