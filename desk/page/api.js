// Talking to ostdesk: requests (the token travels as the cookie the first load set), the job
// table kept current by the server's events, and waiting for one job to end.

export class RequestError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function errorText(response) {
  try {
    const body = await response.json();
    if (body && typeof body.error === 'string') return body.error;
  } catch (e) {
    // Not JSON: the status line says enough.
  }
  return `${response.status} ${response.statusText}`.trim();
}

export async function request(method, path, body, headers = {}) {
  const response = await fetch(path, {
    method,
    body,
    headers,
    credentials: 'same-origin',
    cache: 'no-store',
  });
  if (!response.ok) throw new RequestError(response.status, await errorText(response));
  return response;
}

export async function getJson(path) {
  return (await request('GET', path)).json();
}

export async function sendJson(method, path, value) {
  const response = await request(method, path, JSON.stringify(value), {
    'Content-Type': 'application/json',
  });
  return response.json();
}

export async function getBytes(path) {
  return new Uint8Array(await (await request('GET', path)).arrayBuffer());
}

// Sends a card image (or any bytes) and returns the card described.
export async function describeCard(bytes) {
  const response = await request('POST', '/api/card/describe', bytes, {
    'Content-Type': 'application/octet-stream',
  });
  return response.json();
}

function query(params) {
  const parts = Object.entries(params).map(
    ([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
  return parts.length ? `?${parts.join('&')}` : '';
}

export const RESULT = { ok: 0, cancelled: 1, communication: 2, checksum: 3, control: 4 };

// The jobs the page knows, by id, kept current from /api/state and /api/events. Listeners
// hear every change; waiters hear the end of one job.
export class Jobs {
  constructor() {
    this.byId = new Map();
    this.names = new Map();
    this.listeners = [];
    this.waiters = new Map();
    this.source = null;
  }

  onChange(listener) {
    this.listeners.push(listener);
  }

  update(job) {
    if (!job || typeof job.id !== 'number') return;
    const known = this.byId.get(job.id);
    // Events can overtake a poll's answer: an ended job never goes back to running.
    if (known && known.state === 'done' && job.state !== 'done') return;
    this.byId.set(job.id, job);
    for (const listener of this.listeners) listener(job);
    if (job.state === 'done') {
      const waiting = this.waiters.get(job.id);
      if (waiting) {
        this.waiters.delete(job.id);
        for (const resolve of waiting) resolve(job);
      }
    }
  }

  name(job) {
    return this.names.get(job.id) || null;
  }

  listen(onStatus) {
    this.source = new EventSource('/api/events', { withCredentials: true });
    let opened = false;
    this.source.onopen = () => {
      onStatus(true);
      // After a lost connection, what changed meanwhile comes from the state.
      if (opened) this.refresh();
      opened = true;
    };
    this.source.onerror = () => onStatus(false);
    this.source.onmessage = (event) => {
      try {
        this.update(JSON.parse(event.data));
      } catch (e) {
        // A line that is no job is of no use to the page.
      }
    };
  }

  async refresh() {
    try {
      const state = await getJson('/api/state');
      for (const job of state.jobs || []) this.update(job);
      for (const [id, known] of this.byId) {
        if (known.state !== 'done' && !(state.jobs || []).some((job) => job.id === id)) {
          this.update(await getJson(`/api/jobs/${id}`));
        }
      }
    } catch (e) {
      // The next reconnection tries again.
    }
  }

  close() {
    if (this.source) this.source.close();
  }

  // Queues a job and returns its id; name is what the jobs panel calls it.
  async start(kind, params, body, name) {
    const response = await request('POST', `/api/jobs/${kind}${query(params)}`, body,
      body ? { 'Content-Type': 'application/octet-stream' } : {});
    const { id } = await response.json();
    if (name) this.names.set(id, name);
    const known = this.byId.get(id);
    if (known) {
      for (const listener of this.listeners) listener(known);
    } else {
      this.update({ id, kind, state: 'queued', done: 0, total: 0, result: 0, line: '' });
    }
    return id;
  }

  // Resolves with the job once it has ended. The events bring the end; a slow poll covers an
  // event stream that is reconnecting.
  wait(id) {
    const known = this.byId.get(id);
    if (known && known.state === 'done') return Promise.resolve(known);
    return new Promise((resolve) => {
      if (!this.waiters.has(id)) this.waiters.set(id, []);
      this.waiters.get(id).push(resolve);
      const poll = async () => {
        if (!this.waiters.has(id)) return;
        try {
          this.update(await getJson(`/api/jobs/${id}`));
        } catch (e) {
          // Try again on the next round.
        }
        if (this.waiters.has(id)) setTimeout(poll, 1000);
      };
      setTimeout(poll, 1000);
    });
  }

  // Runs a job to its end; with a data answer, fetches the bytes of a successful read.
  async run(kind, params, body, name, withData = false) {
    const id = await this.start(kind, params, body, name);
    const job = await this.wait(id);
    if (job.result === RESULT.ok && withData) {
      job.data = await getBytes(`/api/jobs/${id}/data`);
    }
    return job;
  }

  cancel(id) {
    return request('POST', `/api/jobs/${id}/cancel`);
  }
}

// Offers bytes to the browser as a file download.
export function download(bytes, name, type = 'application/octet-stream') {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes], { type });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// A local time for file names: 20240131-235959.
export function stamp(date = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
}

// Parses hexadecimal as the tools write it: digits with or without 0x or $; null when not.
export function parseHex(text, max) {
  const digits = String(text).trim().replace(/^(0x|\$)/i, '');
  if (!/^[0-9a-f]{1,8}$/i.test(digits)) return null;
  const value = parseInt(digits, 16);
  return value <= max ? value : null;
}

export function hex(value, width = 0) {
  return value.toString(16).toUpperCase().padStart(width, '0');
}

export async function readFile(file) {
  return new Uint8Array(await file.arrayBuffer());
}
