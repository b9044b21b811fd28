// The page: hands the chosen files to the worker and shows what it gives back. What a recording holds,
// how it is read and what the outputs contain is the module's and the program's work in the worker;
// here are only the texts of the page, the drawing of the results and the downloads.
'use strict';

const TEXTS = {
  en: {
    title: 'Elta recordings',
    intro: 'Read Elta total-station recordings (R4, R5, REC500, M5) and save them as CSV, JSON, a point list, DXF, LandXML, GeoJSON or GeoPackage, and their plan as SVG. The files never leave this computer.',
    choose: 'Choose recordings',
    dropHere: 'or drop them here',
    download: 'Download:',
    messages: 'Messages',
    records: 'Records',
    reading: 'Reading {name}…',
    done: 'Read {count} of {total} files.',
    line: 'line {line}',
    noLine: 'no line',
    moreMessages: '… and {count} more',
    workerFailed: 'The page could not start its worker: {error}',
    failed: 'This file could not be read: {error}',
    seconds: 'read in {seconds} s',
    remove: 'Remove',
    settings: 'Settings',
    settingsIntro: 'The module\'s settings page. Rows you change apply to every file, as the program\'s options do; the rest come from each file.',
    readAgain: 'Read the files again',
    auto: 'auto (each file\'s own)',
    crs: 'Coordinate system of X and Y (GeoJSON, GeoPackage):',
    plan: 'Plan',
    planReset: 'Whole sheet',
    planHelp: 'Drag or use the arrow keys to move, the wheel or + and − to zoom.',
    planFailed: 'The plan could not be drawn: {error}',
  },
  ru: {
    title: 'Записи Elta',
    intro: 'Чтение записей электронных тахеометров Elta (R4, R5, REC500, M5) и сохранение в CSV, JSON, список точек, DXF, LandXML, GeoJSON или GeoPackage, а план — в SVG. Файлы не покидают этот компьютер.',
    choose: 'Выбрать файлы',
    dropHere: 'или перетащите их сюда',
    download: 'Скачать:',
    messages: 'Сообщения',
    records: 'Записи',
    reading: 'Чтение {name}…',
    done: 'Прочитано файлов: {count} из {total}.',
    line: 'строка {line}',
    noLine: 'без строки',
    moreMessages: '… и ещё {count}',
    workerFailed: 'Не удалось запустить обработчик страницы: {error}',
    failed: 'Файл не прочитан: {error}',
    seconds: 'прочитан за {seconds} с',
    remove: 'Убрать',
    settings: 'Настройки',
    settingsIntro: 'Страница настроек модуля. Изменённые строки действуют на все файлы, как параметры программы; остальное берётся из каждого файла.',
    readAgain: 'Прочитать файлы заново',
    auto: 'авто (по содержимому файла)',
    crs: 'Система координат X и Y (GeoJSON, GeoPackage):',
    plan: 'План',
    planReset: 'Весь лист',
    planHelp: 'Перетаскивайте или нажимайте стрелки, чтобы сдвинуть; колесо или + и − меняют масштаб.',
    planFailed: 'План не построен: {error}',
  },
};
const russian = /^ru\b/i.test(navigator.language || '');
const texts = russian ? TEXTS.ru : TEXTS.en;
const say = (key, values = {}) => texts[key].replace(/\{(\w+)\}/g, (_, name) => values[name]);

const ROW = 22; // px, as the style sheet sets a row
const COLUMN_WIDTHS = { Line: 5.5, Kind: 7.5, Name: 9, Code: 7, Hz: 8, V: 8, th: 5, ih: 5, T: 4.5, P: 5.5 };
const EXTENSIONS = { csv: 'csv', json: 'json', points: 'txt', dxf: 'dxf', geojson: 'geojson', gpkg: 'gpkg', landxml: 'xml', svg: 'svg' };

// The worker, one request at a time per id.
const worker = new Worker('worker.js');
const pending = new Map();
const progressBars = new Map();
let nextId = 1;
worker.onmessage = ({ data }) => {
  if (data.type === 'progress') {
    const bar = progressBars.get(data.file);
    if (bar) bar.value = data.percent;
    return;
  }
  const request = pending.get(data.id);
  pending.delete(data.id);
  if (data.error !== undefined) request.reject(new Error(data.error));
  else request.resolve(data.result);
};
worker.onerror = (event) => {
  document.getElementById('status').textContent = say('workerFailed', { error: event.message || '' });
  for (const request of pending.values()) request.reject(new Error(event.message || 'worker'));
  pending.clear();
};
function ask(type, args) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    worker.postMessage({ id, type, args });
  });
}

function bareStem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// The run's date and time in UTC, as the program takes them: SOURCE_DATE_EPOCH in the page's address
// fixes them, as it does the program's, for outputs that can be compared.
function runTime() {
  const epoch = new URLSearchParams(location.search).get('SOURCE_DATE_EPOCH');
  const when = epoch && /^\d+$/.test(epoch) ? new Date(Number(epoch) * 1000) : new Date();
  const text = when.toISOString();
  return { date: text.slice(0, 10), time: text.slice(11, 19) };
}

function decodeLine(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('windows-1251').decode(bytes);
  }
}

// The records of a file in a table that draws only the rows in view.
class RecordTable {
  constructor(section, report) {
    this.index = report.index;
    this.count = report.records;
    this.viewport = section.querySelector('.viewport');
    this.body = section.querySelector('tbody');
    this.table = section.querySelector('table');
    this.cache = new Map(); // block number -> rows
    this.block = 200;
    const head = section.querySelector('thead tr');
    let width = 0;
    for (const column of report.columns) {
      const cell = document.createElement('th');
      cell.textContent = column;
      // Fixed widths, so that the columns stay put while other rows are drawn.
      const em = COLUMN_WIDTHS[column] || 6.5;
      cell.style.width = `${em}em`;
      width += em;
      head.append(cell);
    }
    this.table.style.width = `${width}em`;
    this.columns = report.columns.length;
    section.querySelector('.spacer').style.height = `${(this.count + 1) * ROW}px`;
    this.viewport.setAttribute('aria-label', `${texts.records}: ${report.records}`);
    this.viewport.addEventListener('scroll', () => this.draw());
    this.draw();
  }

  async rowsOf(block) {
    if (!this.cache.has(block)) {
      const rows = ask('rows', { index: this.index, first: block * this.block, count: this.block });
      this.cache.set(block, rows);
      if (this.cache.size > 50) this.cache.delete(this.cache.keys().next().value);
    }
    return this.cache.get(block);
  }

  async draw() {
    const first = Math.min(Math.floor(this.viewport.scrollTop / ROW), Math.max(0, this.count - 1));
    const shown = Math.ceil(this.viewport.clientHeight / ROW) + 1;
    const last = Math.min(this.count, first + shown);
    const token = (this.token = {});
    const rows = [];
    for (let block = Math.floor(first / this.block); block * this.block < last; ++block) {
      const got = await this.rowsOf(block);
      if (token !== this.token) return; // scrolled on meanwhile
      const from = Math.max(first, block * this.block);
      const to = Math.min(last, (block + 1) * this.block);
      for (let r = from; r < to; ++r) rows.push(got[r - block * this.block]);
    }
    this.table.style.top = `${first * ROW}px`;
    const fragment = document.createDocumentFragment();
    for (const row of rows) {
      const line = document.createElement('tr');
      for (const text of row) {
        const cell = document.createElement('td');
        cell.textContent = text;
        if (text.length > 9) cell.title = text;
        line.append(cell);
      }
      fragment.append(line);
    }
    this.body.replaceChildren(fragment);
  }
}

function showMessages(section, report) {
  if (report.messageCount === 0) return;
  const details = section.querySelector('.messages');
  details.hidden = false;
  details.open = report.records === 0 || report.messageCount <= 20;
  details.querySelector('summary').textContent = `${texts.messages} (${report.messageCount})`;
  const list = details.querySelector('.message-list');
  const lineText = details.querySelector('.line-text');
  const fragment = document.createDocumentFragment();
  for (const message of report.messages) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `${message.line ? say('line', { line: message.line }) : texts.noLine}: ${message.text}`;
    if (message.line) {
      button.addEventListener('click', async () => {
        const bytes = await ask('line', { index: report.index, line: message.line });
        lineText.hidden = false;
        lineText.textContent = `${message.line}: ${decodeLine(bytes)}`;
      });
    } else {
      button.disabled = true;
    }
    item.append(button);
    fragment.append(item);
  }
  if (report.messageCount > report.messages.length) {
    const item = document.createElement('li');
    item.textContent = say('moreMessages', { count: report.messageCount - report.messages.length });
    fragment.append(item);
  }
  list.replaceChildren(fragment);
}

function showReport(section, report, name) {
  section.querySelector('.progress').hidden = true;
  section.eltaLog = report.log; // for the tests: what the program printed
  section.eltaSeconds = report.seconds;
  if (report.error && report.summary === undefined) {
    const error = section.querySelector('.error');
    error.hidden = false;
    error.textContent = say('failed', { error: report.error });
    return;
  }
  const summary = section.querySelector('.summary');
  summary.textContent = report.summary;
  summary.title = say('seconds', { seconds: report.seconds.toFixed(2) });
  // What the program said besides its summary, hint and the module's own messages: why a file was
  // not read, for one.
  const errors = report.log.filter((line) => line.startsWith('elta-import: '));
  if (errors.length) {
    const error = section.querySelector('.error');
    error.hidden = false;
    error.textContent = errors.join('\n');
  }
  if (report.hint) {
    const hint = section.querySelector('.hint');
    hint.hidden = false;
    hint.textContent = report.hint;
  }
  showMessages(section, report);
  if (!report.read) return;
  const downloads = section.querySelector('.downloads');
  downloads.hidden = false;
  for (const button of downloads.querySelectorAll('button')) {
    button.addEventListener('click', async () => {
      const format = button.dataset.format;
      const fileName = `${bareStem(name)}.${EXTENSIONS[format]}`;
      button.disabled = true;
      try {
        const crs = document.getElementById('crs').value.trim();
        const bytes = await ask('write', { index: report.index, format, name: fileName, crs, ...runTime() });
        const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = fileName;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
        section.querySelector('.download-error').hidden = true;
      } catch (error) {
        // Why this download is not made, until one is.
        const shown = section.querySelector('.download-error');
        shown.hidden = false;
        shown.textContent = String(error.message);
      } finally {
        button.disabled = false;
      }
    });
  }
  if (report.records > 0) {
    section.querySelector('.records').hidden = false;
    new RecordTable(section, report);
  }
  drawPlan(section, report, name);
}

// The plan on the page: the SVG that the download gives, shown in a view that pans and zooms by
// changing its view box.
class PlanView {
  constructor(frame, svg, reset) {
    this.frame = frame;
    this.svg = svg;
    const box = svg.viewBox.baseVal;
    this.home = { x: box.x, y: box.y, w: box.width, h: box.height };
    this.view = { ...this.home };
    frame.addEventListener('wheel', (event) => {
      event.preventDefault();
      this.zoom(event.deltaY < 0 ? 1.25 : 1 / 1.25, this.pointAt(event.clientX, event.clientY));
    }, { passive: false });
    frame.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      frame.setPointerCapture(event.pointerId);
      frame.classList.add('dragging');
      this.drag = { x: event.clientX, y: event.clientY, view: { ...this.view }, scale: this.unitsPerPixel() };
    });
    frame.addEventListener('pointermove', (event) => {
      if (!this.drag) return;
      const { x, y, view, scale } = this.drag;
      this.show({ ...view, x: view.x - (event.clientX - x) * scale, y: view.y - (event.clientY - y) * scale });
    });
    const stop = () => {
      this.drag = null;
      frame.classList.remove('dragging');
    };
    frame.addEventListener('pointerup', stop);
    frame.addEventListener('pointercancel', stop);
    frame.addEventListener('keydown', (event) => {
      const step = 0.1;
      const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
      const centre = { x: this.view.x + this.view.w / 2, y: this.view.y + this.view.h / 2 };
      if (moves[event.key]) {
        const [dx, dy] = moves[event.key];
        this.show({ ...this.view, x: this.view.x + dx * this.view.w, y: this.view.y + dy * this.view.h });
      } else if (event.key === '+' || event.key === '=') {
        this.zoom(1.25, centre);
      } else if (event.key === '-' || event.key === '−') {
        this.zoom(1 / 1.25, centre);
      } else if (event.key === '0') {
        this.show(this.home);
      } else {
        return;
      }
      event.preventDefault();
    });
    reset.addEventListener('click', () => this.show(this.home));
  }

  // The view box's units per screen pixel: the whole box is shown, centred, in the frame.
  unitsPerPixel() {
    const rect = this.svg.getBoundingClientRect();
    return Math.max(this.view.w / rect.width, this.view.h / rect.height);
  }

  pointAt(clientX, clientY) {
    const rect = this.svg.getBoundingClientRect();
    const scale = this.unitsPerPixel();
    return {
      x: this.view.x + this.view.w / 2 + (clientX - rect.left - rect.width / 2) * scale,
      y: this.view.y + this.view.h / 2 + (clientY - rect.top - rect.height / 2) * scale,
    };
  }

  // Zooms by factor, keeping the point at where it is on the screen; from the whole sheet at twice
  // its size to 1/64 of it.
  zoom(factor, at) {
    const w = Math.min(this.home.w * 2, Math.max(this.home.w / 64, this.view.w / factor));
    const k = w / this.view.w;
    this.show({ x: at.x - (at.x - this.view.x) * k, y: at.y - (at.y - this.view.y) * k, w, h: this.view.h * k });
  }

  show(view) {
    this.view = { ...view };
    this.svg.setAttribute('viewBox', [view.x, view.y, view.w, view.h].map((v) => +v.toFixed(3)).join(' '));
  }
}

let planKey = 0;
async function drawPlan(section, report, name) {
  const box = section.querySelector('.plan');
  const bar = box.querySelector('.plan-progress');
  box.hidden = false;
  const key = `plan${planKey++}`;
  progressBars.set(key, bar);
  const started = performance.now();
  try {
    const bytes = await ask('write', { index: report.index, format: 'svg', name: `${bareStem(name)}.svg`, key, ...runTime() });
    const drawn = performance.now();
    const document_ = new DOMParser().parseFromString(new TextDecoder().decode(bytes), 'image/svg+xml');
    const svg = document_.documentElement;
    if (svg.localName !== 'svg' || document_.querySelector('parsererror')) throw new Error('not SVG');
    // Ids are the document's: each plan's clip paths get names of their own on the page.
    for (const element of svg.querySelectorAll('[id]')) element.id = `${key}-${element.id}`;
    for (const element of svg.querySelectorAll('[clip-path]'))
      element.setAttribute('clip-path', element.getAttribute('clip-path').replace('url(#', `url(#${key}-`));
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    const frame = box.querySelector('.plan-view');
    frame.setAttribute('aria-label', svg.querySelector('title')?.textContent || texts.plan);
    frame.replaceChildren(document.adoptNode(svg));
    new PlanView(frame, svg, box.querySelector('.plan-reset'));
    section.eltaPlanTimes = { worker: drawn - started, page: performance.now() - drawn };
    section.dataset.plan = 'done';
  } catch (error) {
    const shown = section.querySelector('.download-error');
    shown.hidden = false;
    shown.textContent = say('planFailed', { error: error.message });
    box.hidden = true;
    section.dataset.plan = 'failed';
  } finally {
    progressBars.delete(key);
    bar.hidden = true;
  }
}

// For the tests: what the worker fetched.
window.eltaWorkerResources = () => ask('resources', {});

// The settings: the module's page as the worker renders it, with the rows the user changed.
const changed = {};
async function drawSettings() {
  const page = await ask('settingsPage', { settings: changed, russian });
  const form = document.getElementById('settings-form');
  const fragment = document.createDocumentFragment();
  const groupOrder = [...new Set(page.rows.map((row) => row.group))].sort((a, b) => a - b);
  let group = null;
  for (const row of page.rows) {
    if (row.group !== group) {
      group = row.group;
      const heading = document.createElement('h3');
      heading.className = 'group';
      heading.textContent = page.groups[groupOrder.indexOf(group)] || '';
      fragment.append(heading);
    }
    const id = `setting-${row.id}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = row.caption;
    let control;
    if (row.combo) {
      control = document.createElement('select');
      const items = row.id === 0 ? [{ value: 'auto', text: texts.auto }, ...row.items] : row.items;
      for (const item of items) control.append(new Option(item.text, item.value));
      control.value = row.id === 0 && !(0 in changed) ? 'auto' : row.value;
    } else {
      control = document.createElement('input');
      control.inputMode = 'numeric';
      control.value = row.value;
    }
    control.id = id;
    control.disabled = !row.enabled;
    control.dataset.row = row.id;
    if (row.id in changed) label.classList.add('changed');
    control.addEventListener('change', () => {
      changed[row.id] = control.value;
      drawSettings();
    });
    fragment.append(label, control);
  }
  const focused = document.activeElement && document.activeElement.id;
  form.replaceChildren(fragment);
  if (focused && document.getElementById(focused)) document.getElementById(focused).focus();
  const preview = document.getElementById('settings-preview');
  preview.hidden = !page.preview;
  preview.textContent = page.preview;
  const errors = document.getElementById('settings-errors');
  errors.hidden = page.errors.length === 0;
  errors.textContent = page.errors.join('\n');
}

let fileKey = 0;
let queue = Promise.resolve();
let readCount = 0;
let askedCount = 0;

const shownFiles = []; // {file, section}, in the order read

function addFiles(files, again = false) {
  const status = document.getElementById('status');
  const results = document.getElementById('results');
  const template = document.getElementById('file-template');
  for (const [n, file] of files.entries()) {
    const section = template.content.firstElementChild.cloneNode(true);
    translate(section);
    section.querySelector('.name').textContent = file.name;
    if (again) {
      shownFiles[n].section.replaceWith(section);
      shownFiles[n].section = section;
    } else {
      results.append(section);
      shownFiles.push({ file, section });
    }
    const key = fileKey++;
    progressBars.set(key, section.querySelector('.progress'));
    ++askedCount;
    queue = queue.then(async () => {
      status.textContent = say('reading', { name: file.name });
      try {
        const report = await ask('import', { file, key, russian, settings: { ...changed } });
        const shown = shownFiles.find((entry) => entry.section === section);
        if (shown) shown.index = report.index;
        section.querySelector('.remove').addEventListener('click', () => {
          ask('forget', { index: report.index });
          const at = shownFiles.findIndex((shown) => shown.section === section);
          if (at >= 0) shownFiles.splice(at, 1);
          section.remove();
        });
        showReport(section, report, file.name);
        section.dataset.state = 'done';
        if (report.read) ++readCount;
      } catch (error) {
        showReport(section, { error: error.message }, file.name);
        section.dataset.state = 'failed';
      }
      progressBars.delete(key);
      status.textContent = say('done', { count: readCount, total: askedCount });
    });
  }
}

function translate(root) {
  for (const element of root.querySelectorAll('[data-text]')) element.textContent = texts[element.dataset.text];
}

document.getElementById('read-again').addEventListener('click', () => {
  // What the worker holds of the earlier reading goes.
  for (const shown of shownFiles) if (shown.index !== undefined) ask('forget', { index: shown.index });
  readCount = 0;
  askedCount = 0;
  addFiles(shownFiles.map((shown) => shown.file), true);
});
document.getElementById('settings').addEventListener('toggle', drawSettings, { once: true });

// --crs as the program checks it, as soon as it is given.
const crsField = document.getElementById('crs');
crsField.addEventListener('change', async () => {
  const crs = crsField.value.trim();
  const problem = crs ? await ask('checkCrs', { crs }) : '';
  if (crs !== crsField.value.trim()) return; // changed meanwhile
  const shown = document.getElementById('crs-error');
  shown.hidden = !problem;
  shown.textContent = problem;
  crsField.setAttribute('aria-invalid', problem ? 'true' : 'false');
});

document.documentElement.lang = russian ? 'ru' : 'en';
translate(document);
document.title = texts.title;
const input = document.getElementById('files');
input.addEventListener('change', () => {
  addFiles([...input.files]);
  input.value = '';
});
const drop = document.getElementById('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  addFiles([...event.dataTransfer.files]);
});
// A file dropped beside the zone is not opened by the browser in place of the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());
