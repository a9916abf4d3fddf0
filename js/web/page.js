// The page: hands each file to the worker, one at a time, and shows what became of it.
const results = document.getElementById('results');
const drop = document.getElementById('drop');
const pick = document.getElementById('pick');

const worker = new Worker(new URL('worker.js', import.meta.url), {type: 'module'});
const rows = new Map();
const queue = [];
let nextId = 0;
let busy = false;

function formatSize(bytes) {
  const units = ['bytes', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  const shown = unit === 0 ? String(value) : value.toFixed(value < 10 ? 2 : 1);
  return `${shown} ${units[unit]} (${bytes.toLocaleString('en')} bytes)`;
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// What a saved file is called: a container's name loses its extension, a packed file gains one.
function savedName(name, unpacking) {
  if (!unpacking) return `${name}.dozu`;
  const stripped = name.replace(/\.(dozu|dz)$/i, '');
  return stripped === name ? `${name}.unpacked` : stripped;
}

function addRow(file) {
  const id = nextId++;
  const li = element('li');
  li.dataset.state = 'waiting';
  li.dataset.name = file.name;
  const status = element('span', 'status', 'waiting');
  const progress = element('progress');
  progress.max = 1;
  progress.value = 0;
  li.append(element('span', 'name', file.name), progress, status);
  results.append(li);
  rows.set(id, {li, status, progress, file, started: 0, timer: 0, phase: ''});
  queue.push(id);
}

function startNext() {
  if (busy || queue.length === 0) return;
  busy = true;
  const id = queue.shift();
  const row = rows.get(id);
  row.li.dataset.state = 'working';
  row.started = performance.now();
  // Ticks while the worker packs: the page stays live whatever the file's size.
  row.timer = setInterval(() => showWorking(row), 100);
  worker.postMessage({id, file: row.file});
}

function showWorking(row) {
  const seconds = ((performance.now() - row.started) / 1000).toFixed(1);
  row.status.textContent = `${row.phase || 'starting'}… ${seconds} s`;
}

function finish(row) {
  clearInterval(row.timer);
  busy = false;
  startNext();
}

function showDone(row, message) {
  const {unpacking, inputSize, output, codecMs} = message;
  row.li.dataset.state = 'done';
  const ratio = unpacking ? output.byteLength / inputSize : inputSize / output.byteLength;
  row.status.textContent = '';
  row.status.append(
      element('span', 'action', unpacking ? 'unpacked' : 'packed'), ': ',
      element('span', 'in-size', formatSize(inputSize)), ' → ',
      element('span', 'out-size', formatSize(output.byteLength)), ', ratio ',
      element('span', 'ratio', `${ratio.toFixed(3)}:1`), ', ',
      element('span', 'time', `${(codecMs / 1000).toFixed(3)} s`), ' ');
  const save = element('button', 'save', `Save ${savedName(row.file.name, unpacking)}`);
  save.addEventListener('click', () => {
    const url = URL.createObjectURL(new Blob([output], {type: 'application/octet-stream'}));
    const link = element('a');
    link.href = url;
    link.download = savedName(row.file.name, unpacking);
    link.click();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  });
  row.status.append(save);
}

function showFailed(row, message) {
  row.li.dataset.state = 'failed';
  row.status.textContent = message.unpacking ? 'not unpacked: ' : 'not packed: ';
  const reason = element('span', 'reason', message.error);
  if (message.code) reason.dataset.code = message.code;
  row.status.append(reason);
}

worker.addEventListener('message', ({data}) => {
  const row = rows.get(data.id);
  if (data.kind === 'progress') {
    row.phase = data.phase;
    row.li.dataset.phase = data.phase;
    row.progress.value = data.fraction;
    showWorking(row);
    return;
  }
  if (data.kind === 'done') showDone(row, data);
  if (data.kind === 'failed') showFailed(row, data);
  finish(row);
});

worker.addEventListener('error', (event) => {
  for (const row of rows.values()) {
    if (row.li.dataset.state === 'working' || row.li.dataset.state === 'waiting') {
      showFailed(row, {error: `the codec could not start: ${event.message ?? 'unknown error'}`});
      clearInterval(row.timer);
    }
  }
});

function take(files) {
  for (const file of files) addRow(file);
  startNext();
}

pick.addEventListener('change', () => {
  take(pick.files);
  pick.value = '';
});
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  take(event.dataTransfer.files);
});
