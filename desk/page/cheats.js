// The firmware's cheat code list: read it into a file, or write a chosen file to the console.

import { t } from './texts.js';
import { RESULT, download, stamp, readFile } from './api.js';
import { statusLine, busy } from './ui.js';

export function setupCheats(jobs) {
  const readButton = document.getElementById('cheats-read');
  const writeButton = document.getElementById('cheats-write');
  const picker = document.getElementById('cheats-file');
  const show = statusLine('cheats-status');

  const failed = (job) =>
    show(job.result === RESULT.cancelled ? t('stateCancelled') : t('failedLine', job.line), true);

  readButton.addEventListener('click', () => busy(readButton, async () => {
    show(t('reading'));
    try {
      const job = await jobs.run('cheats-read', {}, null, t('cheatsReadJob'), true);
      if (job.result !== RESULT.ok) {
        failed(job);
        return;
      }
      const name = `cheats-${stamp()}.bin`;
      download(job.data, name);
      show(t('savedAs', name));
    } catch (e) {
      show(t('failedRequest', e.message), true);
    }
  }));

  writeButton.addEventListener('click', () => {
    picker.value = '';
    picker.click();
  });
  picker.addEventListener('change', () => busy(writeButton, async () => {
    const file = picker.files[0];
    picker.value = '';
    if (!file) return;
    try {
      const bytes = await readFile(file);
      if (!window.confirm(t('confirmCheats', file.name, bytes.length))) return;
      const job = await jobs.run('cheats-write', {}, bytes, t('cheatsWriteJob', file.name));
      if (job.result !== RESULT.ok) {
        failed(job);
        return;
      }
      show(t('cheatsWritten', file.name));
    } catch (e) {
      show(t('failedRequest', e.message), true);
    }
  }));
}
