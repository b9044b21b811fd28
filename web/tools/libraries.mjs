// Copies what the page uses of the npm packages (installed from web/package-lock.json) into the
// page's folder: proj4js and sql.js as their builds for the browser, their licences, and one small
// file per EPSG code with the definitions the exports need (the proj4 text for the transformation
// to longitude and latitude, the name and WKT for a GeoPackage's table of coordinate systems).
//   node libraries.mjs NODE_MODULES PAGE_FOLDER
import fs from 'node:fs';
import path from 'node:path';

const [modules, page] = process.argv.slice(2);
if (!modules || !page) {
  console.error('usage: libraries.mjs NODE_MODULES PAGE_FOLDER');
  process.exit(2);
}
const lib = path.join(page, 'lib');
fs.mkdirSync(lib, { recursive: true });
const copies = [
  ['proj4/dist/proj4.js', 'proj4.js'],
  ['proj4/LICENSE.md', 'proj4.LICENSE.md'],
  ['sql.js/dist/sql-wasm.js', 'sql-wasm.js'],
  ['sql.js/dist/sql-wasm.wasm', 'sql-wasm.wasm'],
  ['sql.js/LICENSE', 'sql.js.LICENSE'],
  ['epsg-index/license.md', 'epsg-index.LICENSE.md'],
];
for (const [from, to] of copies) fs.copyFileSync(path.join(modules, from), path.join(lib, to));

// The definitions, made anew: a code that a newer index dropped does not stay behind.
const crs = path.join(page, 'crs');
fs.rmSync(crs, { recursive: true, force: true });
fs.mkdirSync(crs);
const index = path.join(modules, 'epsg-index', 's');
let written = 0;
for (const name of fs.readdirSync(index)) {
  if (!/^\d+\.json$/.test(name)) continue;
  const entry = JSON.parse(fs.readFileSync(path.join(index, name), 'utf8'));
  if (!entry.proj4) continue; // nothing proj4js could use
  const definition = { code: Number(entry.code), name: entry.name, proj4: entry.proj4, wkt: entry.wkt || '' };
  fs.writeFileSync(path.join(crs, name), JSON.stringify(definition));
  ++written;
}
if (written < 1000) {
  console.error(`libraries.mjs: only ${written} definitions in ${index}`);
  process.exit(1);
}
