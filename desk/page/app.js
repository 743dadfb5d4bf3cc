// The workbench page: fills in the texts, keeps the job table current and wires up each panel.

import { t } from './texts.js';
import { Jobs, RESULT, getJson, sendJson, request, parseHex, hex } from './api.js';
import { setupJobsPanel } from './jobs.js';
import { statusLine } from './ui.js';
import { setupCards } from './cards.js';
import { setupVram } from './vram.js';
import { setupMemory } from './memory.js';
import { setupCheats } from './cheats.js';

function applyTexts() {
  document.title = t('title');
  for (const node of document.querySelectorAll('[data-text]')) {
    node.textContent = t(node.dataset.text);
  }
}

function setupConnection(jobs, state) {
  const adapter = document.getElementById('adapter');
  const port = document.getElementById('port');
  const show = statusLine('connection-status');

  function fill(current) {
    adapter.replaceChildren(...(current.adapters || []).map((a) => {
      const option = document.createElement('option');
      option.value = String(a.number);
      option.textContent = `${a.number} ${a.name}`;
      return option;
    }));
    adapter.value = String(current.link);
    port.value = hex(Number(current.port) || 0);
  }
  fill(state);

  document.getElementById('settings-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const value = parseHex(port.value, 0xffff);
    if (value === null) {
      show(t('badPort'), true);
      return;
    }
    try {
      const saved = await sendJson('PUT', '/api/settings', { link: Number(adapter.value), port: value });
      fill(saved);
      const chosen = (saved.adapters || []).find((a) => a.number === saved.link);
      show(t('saved', chosen ? chosen.name : saved.link, hex(saved.port)));
    } catch (e) {
      show(t('failedRequest', e.message), true);
    }
  });

  const probe = document.getElementById('probe');
  probe.addEventListener('click', async () => {
    probe.disabled = true;
    show(t('checking'));
    try {
      const job = await jobs.run('probe', {}, null, t('kind.probe'));
      if (job.result === RESULT.ok) show(t('consoleAnswers'));
      else show(t('consoleSilent', job.line || t('stateCancelled')), true);
    } catch (e) {
      show(t('failedRequest', e.message), true);
    } finally {
      probe.disabled = false;
    }
  });
}

function setupQuit(jobs) {
  const button = document.getElementById('quit');
  const status = document.getElementById('quit-status');
  button.addEventListener('click', async () => {
    button.disabled = true;
    status.hidden = false;
    try {
      await request('POST', '/api/quit');
      jobs.close();
      status.textContent = t('quitDone');
      document.body.classList.add('ended');
    } catch (e) {
      status.textContent = t('quitFailed', e.message);
      button.disabled = false;
    }
  });
}

async function main() {
  applyTexts();
  const jobs = new Jobs();
  const events = document.getElementById('events-status');
  const showEvents = (open) => {
    events.textContent = open ? t('eventsConnected') : t('eventsLost');
    events.classList.toggle('error', !open);
  };
  setupJobsPanel(jobs, statusLine('jobs-status'));
  jobs.listen(showEvents);
  setupQuit(jobs);

  let state = { adapters: [], link: 3, port: 0x378, jobs: [] };
  try {
    state = await getJson('/api/state');
  } catch (e) {
    statusLine('connection-status')(t('failedRequest', e.message), true);
  }
  for (const job of state.jobs || []) jobs.update(job);
  if (state.version) document.getElementById('version').textContent = state.version;
  if (state.folder) {
    const separator = state.folder.includes('\\') && !state.folder.includes('/') ? '\\' : '/';
    document.getElementById('backup-folder').textContent =
      t('backupFolder', `${state.folder.replace(/[\\/]+$/, '')}${separator}backups`);
  }
  setupConnection(jobs, state);
  setupCards(jobs);
  setupVram(jobs);
  setupMemory(jobs);
  setupCheats(jobs);
  document.body.dataset.ready = '1';
}

main();
