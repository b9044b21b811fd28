// The page's worker: loads the module, puts each file the page hands it into the module's file system
// and runs the import there; it only moves bytes and texts between the page and the module.
'use strict';

let errors = [];
let progressFile = -1;
const ready = EltaImportLoad();

function EltaImportLoad() {
  importScripts('elta-import.js');
  return EltaImport({
    print: (line) => errors.push(line),
    printErr: (line) => errors.push(line),
    takeErrors: () => {
      const text = errors.join('\n');
      errors = [];
      return text;
    },
    onProgress: (percent) => self.postMessage({ type: 'progress', file: progressFile, percent }),
  });
}

let count = 0;

const handlers = {
  async settingsPage({ settings, russian }) {
    const module = await ready;
    module.setRussian(!!russian);
    return JSON.parse(module.settingsPage(JSON.stringify(settings)));
  },
  async import({ file, russian, settings }) {
    const module = await ready;
    module.setRussian(!!russian);
    const folder = `/in/${count++}`;
    module.FS.mkdirTree(folder);
    module.FS.writeFile(`${folder}/${file.name}`, new Uint8Array(await file.arrayBuffer()));
    const started = performance.now();
    const report = JSON.parse(module.importFile(folder, file.name, JSON.stringify(settings || {})));
    report.seconds = (performance.now() - started) / 1000;
    return report;
  },
  async rows({ index, first, count }) {
    return JSON.parse((await ready).rows(index, first, count));
  },
  async line({ index, line }) {
    return (await ready).line(index, line);
  },
  async forget({ index }) {
    (await ready).forget(index);
  },
  // What the worker itself fetched, for the check that nothing leaves the page's origin.
  async resources() {
    await ready;
    return performance.getEntriesByType('resource').map((entry) => entry.name);
  },
  async write({ index, format, name }) {
    const module = await ready;
    const path = `/out/${name}`;
    module.FS.mkdirTree('/out');
    const error = module.write(index, format, path);
    if (error) throw new Error(error);
    const bytes = module.FS.readFile(path);
    module.FS.unlink(path);
    return bytes;
  },
};

self.onmessage = async (event) => {
  const { id, type, args } = event.data;
  try {
    if (type === 'import') progressFile = args.key;
    const result = await handlers[type](args);
    const transfer = result instanceof Uint8Array ? [result.buffer] : [];
    self.postMessage({ id, result }, transfer);
  } catch (error) {
    self.postMessage({ id, error: String(error && error.message ? error.message : error) });
  }
};
