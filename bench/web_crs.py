#!/usr/bin/python3
"""How far the page's transformation to longitude and latitude (proj4js, with the page's EPSG
definitions) is from PROJ's (GDAL's, as elta-import's GeoJSON uses it), on the points of the examples
and samples. A measurement, not a test: it prints the largest difference per system.
Usage: web_crs.py [ELTA-IMPORT] [EPSG:N ...]; scripts/web.sh builds what it reads."""

import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from osgeo import osr

ROOT = Path(__file__).resolve().parents[1]
WEB = Path(os.environ.get("ELTA_WEB_DIR", ROOT / "build" / "web"))
PROJ4 = ROOT / "build" / "web-obj" / "npm" / "node_modules" / "proj4" / "dist" / "proj4-src.js"
SYSTEMS = ["EPSG:25833", "EPSG:3857", "EPSG:32633", "EPSG:2180", "EPSG:2154", "EPSG:5514", "EPSG:2056",
           "EPSG:3035", "EPSG:28404"]

# Reads "code" and then lines "east north height" on stdin; prints longitude and latitude.
TRANSFORM = """
const fs = require('fs');
const proj4 = require(process.argv[1]);
const [definition, ...lines] = fs.readFileSync(0, 'utf8').trim().split('\\n');
const transform = proj4(JSON.parse(definition).proj4, 'WGS84');
for (const line of lines) {
  const [lon, lat] = transform.forward(line.split(' ').map(Number));
  console.log(`${lon} ${lat}`);
}
"""


def points(program):
    """(east, north, height) of every point that the recordings' point lists hold."""
    files = sorted((ROOT / "examples").glob("*.dat")) + sorted((ROOT.parent / "shared" / "samples").glob("*/*.dat"))
    found = []
    with tempfile.TemporaryDirectory() as home:
        env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "LANG": "C.UTF-8"}
        for path in files:
            done = subprocess.run([program, "-f", "points", "--columns", "NEZ", path.name], cwd=path.parent,
                                  env=env, capture_output=True, text=True, check=False)
            for line in done.stdout.splitlines():
                north, east, height = (line.strip().split(",") + ["", ""])[:3]
                if north and east:
                    found.append((float(east), float(north), float(height or 0)))
    return found


def main():
    args = sys.argv[1:]
    program = args.pop(0) if args and not args[0].upper().startswith("EPSG:") else \
        str(ROOT / "build" / "release" / "cli" / "elta-import")
    systems = args or SYSTEMS
    triples = points(program)
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    wgs84.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    print(f"{len(triples)} points of the examples and samples")
    for system in systems:
        code = int(system.split(":")[1])
        definition = (WEB / "crs" / f"{code}.json").read_text()
        given = definition + "\n" + "\n".join(f"{e!r} {n!r} {z!r}" for e, n, z in triples)
        page = subprocess.run(["node", "-e", TRANSFORM, str(PROJ4)], input=given, capture_output=True, text=True,
                              check=True).stdout.split()
        source = osr.SpatialReference()
        source.ImportFromEPSG(code)
        source.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        transform = osr.CoordinateTransformation(source, wgs84)
        worst = 0.0
        for n, (east, north, height) in enumerate(triples):
            longitude, latitude, _ = transform.TransformPoint(east, north, height)
            worst = max(worst, abs(float(page[2 * n]) - longitude), abs(float(page[2 * n + 1]) - latitude))
        print(f"{system:12} {json.loads(definition)['name']:45} largest difference {worst:.1e} degrees")


if __name__ == "__main__":
    main()
