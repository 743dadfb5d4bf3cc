// Memory cards: the console's two slots (read, back up, restore) and card image files opened
// from this computer, each shown as its table of saves with animated icons.

import { t } from './texts.js';
import { RESULT, describeCard, download, stamp, readFile } from './api.js';
import { statusLine, el, busy } from './ui.js';

const ICON_SIDE = 16;
const FRAMES_PER_SECOND = 3;

// Each icon canvas keeps its decoded pixels (all frames side by side) here.
const iconPixels = new WeakMap();
let animationTick = 0;

function decodeBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8ClampedArray(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function drawIconFrame(canvas) {
  const image = iconPixels.get(canvas);
  if (!image) return;
  const frames = Number(canvas.dataset.frames);
  const frame = animationTick % frames;
  canvas.dataset.frame = String(frame);
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, ICON_SIDE, ICON_SIDE);
  // Only the frame's 16 x 16 columns of the strip land on the canvas.
  context.putImageData(image, -frame * ICON_SIDE, 0, frame * ICON_SIDE, 0, ICON_SIDE, ICON_SIDE);
}

function iconCanvas(icon) {
  if (!icon || !icon.rgba || !(icon.frames > 0)) return el('span', 'no-icon', t('noIcon'));
  const canvas = el('canvas', 'icon');
  canvas.width = ICON_SIDE;
  canvas.height = ICON_SIDE;
  canvas.dataset.frames = String(icon.frames);
  const pixels = decodeBase64(icon.rgba);
  const width = Number(icon.width) || ICON_SIDE * icon.frames;
  const height = Number(icon.height) || ICON_SIDE;
  if (pixels.length === width * height * 4) {
    iconPixels.set(canvas, new ImageData(pixels, width, height));
    drawIconFrame(canvas);
  }
  return canvas;
}

setInterval(() => {
  animationTick += 1;
  for (const canvas of document.querySelectorAll('canvas.icon')) {
    if (Number(canvas.dataset.frames) > 1) drawIconFrame(canvas);
  }
}, 1000 / FRAMES_PER_SECOND);

// A save's name is the region (2 characters), the product code (10) and the game's own part.
function productCode(name) {
  return name && name.length >= 12 && name[0] === 'B' ? name.slice(2, 12) : '';
}

function cell(row, text, className = '') {
  const td = el('td', className, text === undefined || text === null ? '' : String(text));
  row.append(td);
  return td;
}

// Fills a card's box with what /api/card/describe said about it.
function renderCard(box, card) {
  const parts = [];
  if (card.form) parts.push(el('p', 'card-form', t('cardForm', card.form)));
  if (card.formatted === false) parts.push(el('p', 'error not-formatted', t('notFormatted')));
  const saves = card.saves || [];
  if (saves.length === 0) {
    parts.push(el('p', 'hint no-saves', t('noSaves')));
  } else {
    const table = el('table', 'saves');
    const head = el('tr');
    for (const key of ['colIcon', 'colSlot', 'colTitle', 'colProduct', 'colName', 'colRegion', 'colBlocks']) {
      head.append(el('th', '', t(key)));
    }
    table.append(el('thead'));
    table.tHead.append(head);
    const body = el('tbody');
    for (const save of saves) {
      const row = el('tr', 'save');
      row.dataset.slot = String(save.slot);
      cell(row, '', 'save-icon').append(iconCanvas(save.icon));
      cell(row, save.slot, 'save-slot');
      cell(row, save.title, 'save-title');
      cell(row, productCode(save.name), 'save-product');
      cell(row, save.name, 'save-name');
      cell(row, save.region, 'save-region');
      cell(row, save.blocks, 'save-blocks');
      if (save.complete === false) {
        // A save whose blocks do not all link up cannot be copied whole.
        row.classList.add('incomplete');
        row.lastChild.append(el('span', 'error', ` (${t('incomplete')})`));
      }
      body.append(row);
    }
    table.append(body);
    parts.push(table);
  }
  const deleted = card.deleted || [];
  if (deleted.length > 0) {
    parts.push(el('h4', '', t('deleted')));
    const list = el('ul', 'deleted');
    for (const save of deleted) {
      const item = el('li', 'deleted-save',
        `${t('colSlot')} ${save.slot}: ${save.name} (${save.blocks} ${t('colBlocks').toLowerCase()})`);
      list.append(item);
    }
    parts.push(list);
  }
  parts.push(el('p', 'free', t('freeBlocks', card.free)));
  box.replaceChildren(...parts);
}

function slotBox(jobs, slot) {
  const box = el('div', 'card slot');
  box.id = `slot-${slot}`;
  box.dataset.slot = String(slot);
  box.append(el('h3', '', t('slotName', slot + 1)));
  const row = el('div', 'row');
  const read = el('button', 'card-read', t('read'));
  const backup = el('button', 'card-backup', t('backUp'));
  const restore = el('button', 'card-restore', t('restore'));
  const file = el('input', 'card-restore-file');
  file.type = 'file';
  file.hidden = true;
  for (const button of [read, backup, restore]) button.type = 'button';
  row.append(read, backup, restore, file);
  const statusNode = el('p', 'status');
  statusNode.setAttribute('role', 'status');
  const content = el('div', 'card-content');
  content.append(el('p', 'hint', t('notRead')));
  box.append(row, statusNode, content);
  const show = statusLine(statusNode);

  // Reads the card, shows it and returns its bytes (null on failure).
  async function readCard(name) {
    show(t('reading'));
    const job = await jobs.run('card-read', { slot }, null, name, true);
    if (job.result !== RESULT.ok) {
      show(job.result === RESULT.cancelled ? t('stateCancelled') : t('failedLine', job.line), true);
      return null;
    }
    show(t('describing'));
    renderCard(content, await describeCard(job.data));
    show('');
    return job.data;
  }

  const guard = (button, action) => button.addEventListener('click', () => busy(button, async () => {
    try {
      await action();
    } catch (e) {
      show(t('failedRequest', e.message), true);
    }
  }));

  guard(read, () => readCard(t('readCardJob', slot + 1)));
  guard(backup, async () => {
    const bytes = await readCard(t('backUpJob', slot + 1));
    if (!bytes) return;
    const name = `SLOT${slot + 1}-${stamp()}.mcr`;
    download(bytes, name);
    show(t('savedAs', name));
  });
  restore.addEventListener('click', () => {
    file.value = '';
    file.click();
  });
  file.addEventListener('change', () => busy(restore, async () => {
    const chosen = file.files[0];
    // Cleared at once, so that choosing the same file again is seen as a choice.
    file.value = '';
    if (!chosen) return;
    if (!window.confirm(t('confirmRestore', chosen.name, slot + 1))) return;
    try {
      const bytes = await readFile(chosen);
      const job = await jobs.run('card-write', { slot }, bytes, t('writeCardJob', slot + 1, chosen.name));
      if (job.result !== RESULT.ok) {
        show(job.result === RESULT.cancelled ? t('stateCancelled') : t('failedLine', job.line), true);
        return;
      }
      renderCard(content, await describeCard(bytes));
      show(t('restored', chosen.name) + (job.backup ? ` ${t('backupKept', job.backup)}` : ''));
    } catch (e) {
      show(t('failedRequest', e.message), true);
    }
  }));
  return box;
}

// A card image file from this computer, shown like a slot, with a button to close it.
async function openCardFile(file) {
  const box = el('div', 'card file');
  const head = el('h3', '', file.name);
  const close = el('button', 'card-close', t('closeCard'));
  close.type = 'button';
  close.addEventListener('click', () => box.remove());
  head.append(' ', close);
  const content = el('div', 'card-content');
  content.append(el('p', 'hint', t('describing')));
  box.append(head, content);
  document.getElementById('card-files').prepend(box);
  try {
    renderCard(content, await describeCard(await readFile(file)));
  } catch (e) {
    content.replaceChildren(el('p', 'status error', t('notACard', file.name, e.message)));
  }
}

export function setupCards(jobs) {
  document.getElementById('slots').append(slotBox(jobs, 0), slotBox(jobs, 1));
  const picker = document.getElementById('open-card-file');
  document.getElementById('open-card').addEventListener('click', () => {
    picker.value = '';
    picker.click();
  });
  picker.addEventListener('change', () => {
    const files = [...picker.files];
    picker.value = '';
    for (const file of files) openCardFile(file);
  });
  // Files dropped anywhere on the page are taken as card images.
  document.addEventListener('dragover', (event) => {
    if (event.dataTransfer && [...event.dataTransfer.types].includes('Files')) {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      document.body.classList.add('dropping');
    }
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    document.body.classList.remove('dropping');
    if (!event.dataTransfer || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    for (const file of event.dataTransfer.files) openCardFile(file);
  });
}
