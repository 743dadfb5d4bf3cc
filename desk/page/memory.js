// Console memory: pages of 256 bytes read on demand and shown as hex and text; a clicked
// byte can be changed and the page written back; a range can be saved as a file.

import { t } from './texts.js';
import { RESULT, download, parseHex, hex } from './api.js';
import { statusLine, el, busy } from './ui.js';

const PAGE = 256;
const ROW = 16;
const MAX_RANGE = 0x200000;

function printable(byte) {
  return byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '.';
}

export function setupMemory(jobs) {
  const addressInput = document.getElementById('mem-address');
  const modeInput = document.getElementById('mem-mode');
  const lengthInput = document.getElementById('mem-length');
  const readButton = document.getElementById('mem-read');
  const writeButton = document.getElementById('mem-write');
  const saveButton = document.getElementById('mem-save');
  const table = document.getElementById('mem-table');
  const show = statusLine('memory-status');
  // The page shown: where it was read, in which mode, the bytes read and the bytes edited.
  let page = null;

  function changedCount() {
    if (!page) return 0;
    let count = 0;
    for (let i = 0; i < page.edited.length; ++i) if (page.edited[i] !== page.read[i]) ++count;
    return count;
  }

  function render() {
    const rows = [];
    for (let offset = 0; offset < page.edited.length; offset += ROW) {
      const row = el('tr');
      row.append(el('th', 'mem-address', hex((page.address + offset) >>> 0, 8)));
      let text = '';
      for (let i = offset; i < Math.min(offset + ROW, page.edited.length); ++i) {
        const byte = page.edited[i];
        const td = el('td', 'byte', hex(byte, 2));
        td.dataset.offset = String(i);
        td.classList.toggle('changed', byte !== page.read[i]);
        row.append(td);
        text += printable(byte);
      }
      row.append(el('td', 'mem-text', text));
      rows.push(row);
    }
    table.replaceChildren(...rows);
    writeButton.disabled = changedCount() === 0;
    table.dataset.address = hex(page.address, 8);
  }

  function editByte(td) {
    if (td.querySelector('input')) return;
    const offset = Number(td.dataset.offset);
    const input = el('input', 'byte-edit');
    input.maxLength = 2;
    input.size = 2;
    input.value = hex(page.edited[offset], 2);
    input.title = t('memEditHint');
    let finished = false;
    const finish = (keep) => {
      if (finished) return;
      finished = true;
      const value = parseHex(input.value, 0xff);
      if (keep && value !== null) page.edited[offset] = value;
      render();
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        finish(true);
      } else if (event.key === 'Escape') {
        finish(false);
      } else if (event.key === 'Tab') {
        // Tab keeps the value and goes on to the next byte (Shift+Tab: the one before).
        event.preventDefault();
        finish(true);
        const next = table.querySelector(`td.byte[data-offset="${offset + (event.shiftKey ? -1 : 1)}"]`);
        if (next) editByte(next);
      }
    });
    input.addEventListener('blur', () => finish(true));
    td.replaceChildren(input);
    input.focus();
    input.select();
  }

  table.addEventListener('click', (event) => {
    const td = event.target.closest('td.byte');
    if (td && page) editByte(td);
  });

  function readAddress() {
    const address = parseHex(addressInput.value, 0xffffffff);
    if (address === null) show(t('badAddress'), true);
    return address;
  }

  async function readPage(address) {
    const changed = changedCount();
    if (changed > 0 && !window.confirm(t('confirmDiscard', changed))) return;
    const mode = Number(modeInput.value);
    const where = hex(address, 8);
    show(t('reading'));
    const job = await jobs.run('memory-read', { mode, address, length: PAGE }, null,
      t('memReadJob', where, PAGE), true);
    if (job.result !== RESULT.ok) {
      show(job.result === RESULT.cancelled ? t('stateCancelled') : t('failedLine', job.line), true);
      return;
    }
    page = { address, mode, read: job.data, edited: Uint8Array.from(job.data) };
    addressInput.value = where;
    render();
    show(t('memShown', where));
  }

  const guard = (button, action) => busy(button, async () => {
    try {
      await action();
    } catch (e) {
      show(t('failedRequest', e.message), true);
    }
  });

  document.getElementById('memory-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const address = readAddress();
    if (address !== null) guard(readButton, () => readPage(address));
  });
  for (const [id, step] of [['mem-prev', -PAGE], ['mem-next', PAGE]]) {
    const button = document.getElementById(id);
    button.addEventListener('click', () => {
      const address = page ? page.address : readAddress();
      if (address !== null) guard(button, () => readPage((address + step) >>> 0));
    });
  }

  writeButton.addEventListener('click', () => guard(writeButton, async () => {
    const changed = changedCount();
    if (changed === 0) {
      show(t('memNothingChanged'));
      return;
    }
    const where = hex(page.address, 8);
    if (!window.confirm(t('confirmMemWrite', where, changed))) return;
    const sent = Uint8Array.from(page.edited);
    const job = await jobs.run('memory-write', { mode: page.mode, address: page.address }, sent,
      t('memWriteJob', where, sent.length));
    if (job.result !== RESULT.ok) {
      show(job.result === RESULT.cancelled ? t('stateCancelled') : t('failedLine', job.line), true);
      return;
    }
    page.read = sent;
    render();
    show(t('memWritten'));
  }));

  document.getElementById('mem-range-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const address = readAddress();
    if (address === null) return;
    const length = parseHex(lengthInput.value, MAX_RANGE);
    if (length === null || length === 0) {
      show(t('badLength'), true);
      return;
    }
    guard(saveButton, async () => {
      const mode = Number(modeInput.value);
      const where = hex(address, 8);
      show(t('reading'));
      const job = await jobs.run('memory-read', { mode, address, length }, null,
        t('memSaveJob', where, length), true);
      if (job.result !== RESULT.ok) {
        show(job.result === RESULT.cancelled ? t('stateCancelled') : t('failedLine', job.line), true);
        return;
      }
      const name = `memory-${where}-${hex(length)}.bin`;
      download(job.data, name);
      show(t('savedAs', name));
    });
  });
}
