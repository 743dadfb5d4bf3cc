// Video memory: the whole 1024 x 512 read and drawn, mask-bit pixels optionally transparent,
// and a rectangle dragged over the picture saved as PNG.

import { t } from './texts.js';
import { RESULT, download } from './api.js';
import { statusLine, busy } from './ui.js';

const WIDTH = 1024;
const HEIGHT = 512;

function widen(five) {
  return (five << 3) | (five >> 2);
}

// Turns the console's pixels (2 bytes each, low byte first: bits 0-4 red, 5-9 green, 10-14
// blue, bit 15 the mask bit) into RGBA.
export function vramToRgba(bytes, width, height, maskTransparent) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  const count = Math.min(width * height, bytes.length >> 1);
  for (let i = 0; i < count; ++i) {
    const pixel = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    rgba[4 * i] = widen(pixel & 0x1f);
    rgba[4 * i + 1] = widen((pixel >> 5) & 0x1f);
    rgba[4 * i + 2] = widen((pixel >> 10) & 0x1f);
    rgba[4 * i + 3] = maskTransparent && (pixel & 0x8000) ? 0 : 255;
  }
  return rgba;
}

export function setupVram(jobs) {
  const canvas = document.getElementById('vram-canvas');
  const context = canvas.getContext('2d');
  const mask = document.getElementById('vram-mask');
  const readButton = document.getElementById('vram-read');
  const saveButton = document.getElementById('vram-save');
  const marker = document.getElementById('vram-selection');
  const show = statusLine('vram-status');
  let pixels = null;
  let selection = null; // {x, y, w, h} in video memory pixels
  let dragFrom = null;

  function draw() {
    if (!pixels) return;
    context.clearRect(0, 0, WIDTH, HEIGHT);
    context.putImageData(new ImageData(vramToRgba(pixels, WIDTH, HEIGHT, mask.checked), WIDTH, HEIGHT), 0, 0);
  }

  function describeSelection() {
    show(selection
      ? t('vramSelection', selection.x, selection.y, selection.w, selection.h)
      : t('vramNoSelection'));
  }

  // The video memory pixel under the mouse, however large the canvas is shown.
  function pointAt(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * WIDTH) / box.width);
    const y = Math.floor(((event.clientY - box.top) * HEIGHT) / box.height);
    return { x: Math.max(0, Math.min(WIDTH - 1, x)), y: Math.max(0, Math.min(HEIGHT - 1, y)) };
  }

  function placeMarker(rect) {
    marker.hidden = !rect;
    if (!rect) return;
    const scaleX = canvas.clientWidth / WIDTH;
    const scaleY = canvas.clientHeight / HEIGHT;
    marker.style.left = `${canvas.offsetLeft + rect.x * scaleX}px`;
    marker.style.top = `${canvas.offsetTop + rect.y * scaleY}px`;
    marker.style.width = `${rect.w * scaleX}px`;
    marker.style.height = `${rect.h * scaleY}px`;
  }

  function spanning(a, b) {
    const x = Math.min(a.x, b.x);
    const y = Math.min(a.y, b.y);
    return { x, y, w: Math.abs(a.x - b.x) + 1, h: Math.abs(a.y - b.y) + 1 };
  }

  canvas.addEventListener('mousedown', (event) => {
    if (!pixels || event.button !== 0) return;
    event.preventDefault();
    dragFrom = pointAt(event);
    selection = null;
    placeMarker(null);
  });
  window.addEventListener('mousemove', (event) => {
    if (!dragFrom) return;
    placeMarker(spanning(dragFrom, pointAt(event)));
  });
  window.addEventListener('mouseup', (event) => {
    if (!dragFrom) return;
    const rect = spanning(dragFrom, pointAt(event));
    dragFrom = null;
    // A click without a drag clears the choice: the whole picture is saved again.
    selection = rect.w > 1 || rect.h > 1 ? rect : null;
    placeMarker(selection);
    describeSelection();
  });
  window.addEventListener('resize', () => placeMarker(selection));

  mask.addEventListener('change', draw);

  readButton.addEventListener('click', () => busy(readButton, async () => {
    show(t('reading'));
    try {
      const job = await jobs.run('vram-read', { x: 0, y: 0, w: WIDTH, h: HEIGHT }, null, t('vramJob'), true);
      if (job.result !== RESULT.ok) {
        show(job.result === RESULT.cancelled ? t('stateCancelled') : t('failedLine', job.line), true);
        return;
      }
      pixels = job.data;
      draw();
      canvas.dataset.loaded = '1';
      saveButton.disabled = false;
      describeSelection();
    } catch (e) {
      show(t('failedRequest', e.message), true);
    }
  }));

  saveButton.addEventListener('click', () => {
    if (!pixels) return;
    const rect = selection || { x: 0, y: 0, w: WIDTH, h: HEIGHT };
    const part = document.createElement('canvas');
    part.width = rect.w;
    part.height = rect.h;
    part.getContext('2d').drawImage(canvas, rect.x, rect.y, rect.w, rect.h, 0, 0, rect.w, rect.h);
    part.toBlob((blob) => {
      if (blob) download(blob, `vram-${rect.x}-${rect.y}-${rect.w}x${rect.h}.png`);
    }, 'image/png');
  });
}
