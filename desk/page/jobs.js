// The jobs panel: every job with its name, state, progress, a Cancel button while it is
// queued or running, and when it has failed the server's English line.

import { t } from './texts.js';
import { RESULT } from './api.js';

function stateText(job) {
  if (job.state === 'queued') return t('stateQueued');
  if (job.state === 'running') return t('stateRunning');
  if (job.result === RESULT.ok) return t('stateDone');
  if (job.result === RESULT.cancelled) return t('stateCancelled');
  return t('stateFailed');
}

function stateClass(job) {
  if (job.state !== 'done') return job.state;
  if (job.result === RESULT.ok) return 'ok';
  if (job.result === RESULT.cancelled) return 'cancelled';
  return 'failed';
}

export function setupJobsPanel(jobs, report) {
  const list = document.getElementById('job-list');
  const empty = document.getElementById('jobs-empty');

  function row(job) {
    let item = list.querySelector(`li[data-id="${job.id}"]`);
    if (item) return item;
    item = document.createElement('li');
    item.className = 'job';
    item.dataset.id = String(job.id);
    item.innerHTML =
      '<div class="job-head"><span class="job-name"></span> <span class="job-state"></span>' +
      '<button type="button" class="job-cancel"></button></div>' +
      '<progress class="job-progress" max="1" value="0"></progress> <span class="job-bytes"></span>' +
      '<p class="job-line" hidden></p><p class="job-backup" hidden></p>';
    const cancel = item.querySelector('.job-cancel');
    cancel.textContent = t('cancel');
    cancel.addEventListener('click', async () => {
      cancel.disabled = true;
      try {
        await jobs.cancel(job.id);
      } catch (e) {
        cancel.disabled = false;
        report(t('failedRequest', e.message));
      }
    });
    // Newest first: the job that matters now is at the top.
    const later = [...list.children].find((other) => Number(other.dataset.id) < job.id);
    list.insertBefore(item, later || null);
    empty.hidden = true;
    return item;
  }

  jobs.onChange((job) => {
    const item = row(job);
    item.dataset.state = stateClass(job);
    item.querySelector('.job-name').textContent = jobs.name(job) || t(`kind.${job.kind}`);
    item.querySelector('.job-state').textContent = stateText(job);
    const progress = item.querySelector('.job-progress');
    const total = Number(job.total) || 0;
    const done = Number(job.done) || 0;
    if (total > 0) {
      progress.max = total;
      progress.value = Math.min(done, total);
      item.querySelector('.job-bytes').textContent = t('jobBytes', done, total);
    } else if (job.state === 'done' && job.result === RESULT.ok) {
      progress.max = 1;
      progress.value = 1;
    } else if (job.state === 'running') {
      progress.removeAttribute('value'); // moving, size not known yet
    }
    const cancel = item.querySelector('.job-cancel');
    cancel.hidden = job.state === 'done';
    const line = item.querySelector('.job-line');
    const failed = job.state === 'done' && job.result !== RESULT.ok && job.result !== RESULT.cancelled;
    line.hidden = !(failed && job.line);
    line.textContent = failed ? job.line || '' : '';
    const backup = item.querySelector('.job-backup');
    backup.hidden = !job.backup;
    backup.textContent = job.backup ? t('backupKept', job.backup) : '';
  });
}
