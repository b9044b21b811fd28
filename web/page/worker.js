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
    toLonLat,
  });
}

// The coordinate systems: one small file per EPSG code, fetched when a code is first used.
const definitions = new Map(); // code -> definition, or null where the page has none
async function definitionOf(code) {
  if (!definitions.has(code)) {
    const response = await fetch(`crs/${code}.json`);
    definitions.set(code, response.ok ? await response.json() : null);
  }
  return definitions.get(code);
}

// proj4js has no datum shift grids: a system that needs one cannot be transformed here.
function missingGrid(definition) {
  const grids = /\+nadgrids=(\S+)/.exec(definition.proj4);
  const needed = grids ? grids[1].split(',').filter((grid) => !grid.startsWith('@')) : [];
  return needed.length ? `GeoJSON: EPSG:${definition.code} needs the datum shift grid ${needed.join(', ')}, which the page does not have` : '';
}

// The module's GeoJSON asks for its points in longitude and latitude: (east, north, height) triples
// transformed in place; gives the index of the first that failed, or -1.
const transforms = new Map();
function toLonLat(code, triples) {
  if (typeof proj4 === 'undefined') importScripts('lib/proj4.js');
  let count = 0;
  try {
    if (!transforms.has(code)) transforms.set(code, proj4(definitions.get(code).proj4, 'WGS84'));
    const transform = transforms.get(code);
    for (; count * 3 < triples.length; ++count) {
      const at = count * 3;
      const [lon, lat] = transform.forward([triples[at], triples[at + 1], triples[at + 2]]);
      if (!Number.isFinite(lon) || !Number.isFinite(lat)) return count;
      triples[at] = lon;
      triples[at + 1] = lat;
    }
  } catch {
    return count;
  }
  return -1;
}

// SQLite, for the GeoPackage, loaded when one is first asked for.
let sqlite = null;
function sqliteLoaded() {
  if (!sqlite) {
    importScripts('lib/sql-wasm.js');
    sqlite = initSqlJs({ locateFile: (file) => `lib/${file}` });
  }
  return sqlite;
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
  // The program's check of a --crs text, and whether the page has a definition for it.
  async checkCrs({ crs }) {
    const module = await ready;
    const problem = module.checkCrs(crs);
    if (problem) return problem;
    const definition = await definitionOf(module.epsgCode(crs));
    if (!definition) return `"${crs}" is not a coordinate system that the page knows`;
    return missingGrid(definition);
  },
  // date and time: the run's, as the program takes them (for the plan and LandXML).
  async write({ index, format, name, crs = '', date = '', time = '' }) {
    const module = await ready;
    const path = `/out/${name}`;
    module.FS.mkdirTree('/out');
    const code = crs ? module.epsgCode(crs) : 0;
    const definition = code ? await definitionOf(code) : null;
    if (format === 'geojson' && definition && missingGrid(definition)) throw new Error(missingGrid(definition));
    const error = module.write(index, format, path, crs, JSON.stringify(definition), date, time);
    let bytes = null;
    if (!error) bytes = module.FS.readFile(path);
    if (module.FS.analyzePath(path).exists) module.FS.unlink(path);
    if (error) throw new Error(error);
    if (format === 'gpkg') {
      // The module wrote the SQL that makes the GeoPackage.
      const SQL = await sqliteLoaded();
      const db = new SQL.Database();
      try {
        db.exec(new TextDecoder().decode(bytes));
        bytes = db.export();
      } finally {
        db.close();
      }
    }
    return bytes;
  },
};

self.onmessage = async (event) => {
  const { id, type, args } = event.data;
  try {
    if (type === 'import' || (type === 'write' && args.key !== undefined)) progressFile = args.key;
    const result = await handlers[type](args);
    const transfer = result instanceof Uint8Array ? [result.buffer] : [];
    self.postMessage({ id, result }, transfer);
  } catch (error) {
    self.postMessage({ id, error: String(error && error.message ? error.message : error) });
  }
};
