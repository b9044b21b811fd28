#!/usr/bin/env python3
"""Reads the exports of elta-import back with independent readers and compares them, point by point and
observation by observation, with the records of the same run in JSON: the point list with Python's csv,
DXF with ezdxf, LandXML with xml.etree, GeoPackage and GeoJSON with GDAL's Python bindings (GeoJSON
transformed back with osr). On the R5 sample of ../shared/samples, the 142 four-digit points must come out
with the same coordinates in all five formats."""
import argparse
import csv
import io
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
try:
    import ezdxf
    from osgeo import ogr, osr
except ImportError as error:
    print(f"needs python3-ezdxf and python3-gdal: {error}")
    sys.exit(SKIP)

ogr.UseExceptions()
osr.UseExceptions()

# Input, settings, the names of the setups (stations with observations made from them).
CASES = [
    ("examples/survey.r4.dat", ["--device", "r4"], {"100"}),
    ("examples/survey.r5.dat", ["--device", "r5"], {"100"}),
    ("examples/survey.rec500.dat", ["--device", "rec500"], {"100"}),
    ("examples/survey.m5.dat", ["--device", "m5"], {"100"}),
    ("tests/cli/data/setups.r5.dat", ["--device", "r5"], {"1", "5"}),
]
SAMPLE = os.path.join("..", "shared", "samples", "r5", "survey-a.r5.dat")
CRS = "EPSG:25833"
LANDXML = "{http://www.landxml.org/schema/LandXML-1.2}"
TOLERANCE = 1e-9


class Run:
    def __init__(self, program, root, tmp):
        self.program, self.root, self.tmp = program, root, tmp

    def __call__(self, args, output=None):
        env = dict(os.environ, XDG_CONFIG_HOME=self.tmp)
        command = [self.program, "--settings", os.path.join(self.tmp, "s.ini")] + args
        if output:
            command += ["-o", output]
        result = subprocess.run(command, cwd=self.root, env=env, capture_output=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError(f"{args}: exit {result.returncode}: {result.stderr.decode()}")
        return result.stdout.decode("utf-8")


def close(a, b, tolerance=TOLERANCE):
    if a is None or b is None:
        return a is None and b is None
    return abs(a - b) <= tolerance


# The kinds are told apart by what the records hold, not by their names: none of the inputs has values
# before its first record, and only observations hold angles or distances.
def points_of(document):
    """The records with a plan position, in file order."""
    return [r for r in document["records"] if "x" in r and "y" in r]


def observations_of(document):
    keys = ("hz", "v", "slope_distance", "horizontal_distance", "height_difference")
    return [r for r in document["records"] if any(k in r for k in keys)]


def dxf_text(text):
    return re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)


def read_points(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return [(r[0], float(r[1]), float(r[2]), float(r[3]) if r[3] else None, *r[4:]) for r in rows]


def read_dxf(path):
    """(name, code, x north, y east, z, layer) of each POINT, with the TEXTs that follow it."""
    found = []
    for entity in ezdxf.readfile(path).modelspace():
        if entity.dxftype() == "POINT":
            east, north, z = entity.dxf.location
            found.append({"x": north, "y": east, "z": z, "layer": entity.dxf.layer, "texts": []})
        elif entity.dxftype() == "TEXT":
            found[-1]["texts"].append((dxf_text(entity.plain_text()), entity.dxf.layer))
    return found


def read_ogr(path, layer_names):
    dataset = ogr.Open(path)
    found = []
    for name in layer_names:
        layer = dataset.GetLayer(0) if name is None else dataset.GetLayerByName(name)
        for feature in layer:
            geometry = feature.GetGeometryRef()
            z = geometry.GetZ() if geometry.Is3D() else None
            found.append({"layer": name, "name": feature.GetField("name"), "code": feature.GetField("code") or "",
                          "east": geometry.GetX(), "north": geometry.GetY(), "z": z,
                          "station": feature.GetField("station") if feature.GetFieldIndex("station") >= 0
                          else None})
    return found


def from_lonlat(features):
    source = osr.SpatialReference()
    source.ImportFromEPSG(4326)
    target = osr.SpatialReference()
    target.SetFromUserInput(CRS)
    for srs in (source, target):
        srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    transform = osr.CoordinateTransformation(source, target)
    for feature in features:
        feature["east"], feature["north"], _ = transform.TransformPoint(feature["east"], feature["north"])
    return features


def check_case(run, tmp, path, settings, setups, failures):
    name = os.path.basename(path)
    document = json.loads(run(settings + ["--format", "json", path]))
    recorded = points_of(document)
    problems = []

    def expect(what, condition):
        if not condition:
            problems.append(what)

    # Point list: the recorded points as the records hold them, in file order, and the points computed
    # from observations among them; every other format must hold the same.
    rows = read_points(run(settings + ["--format", "points", "--columns", "PNEZDC", path]))
    expect(f"points: a source column other than recorded or computed: {rows}",
           all(r[5] in ("recorded", "computed") for r in rows))
    kept = [r for r in rows if r[5] == "recorded"]
    expect(f"points: {len(kept)} recorded rows for {len(recorded)} points", len(kept) == len(recorded))
    for row, record in zip(kept, recorded):
        expect(f"points: row {row} for {record['name']}",
               row[0] == record["name"] and close(row[1], record["x"]) and close(row[2], record["y"])
               and close(row[3], record.get("z")) and row[4] == (record["code"] or ""))
    expected = [{"name": r[0], "x": r[1], "y": r[2], "code": r[4], **({"z": r[3]} if r[3] is not None else {})}
                for r in rows]

    # DXF
    dxf = os.path.join(tmp, "out.dxf")
    run(settings + ["--format", "dxf", path], dxf)
    entities = read_dxf(dxf)
    expect(f"dxf: {len(entities)} points for {len(expected)}", len(entities) == len(expected))
    for entity, record in zip(entities, expected):
        layer = "STATIONS" if record["name"] in setups else "POINTS"
        texts = [t for t, _ in entity["texts"]]
        wanted = [t for t in (record["name"], record["code"] or "") if t]
        expect(f"dxf: {record['name']} at {entity} on {layer}",
               close(entity["x"], record["x"]) and close(entity["y"], record["y"])
               and close(entity["z"], record.get("z", 0.0)) and entity["layer"] == layer and texts == wanted
               and all(l == layer for _, l in entity["texts"]))

    # LandXML, element by element
    xml = os.path.join(tmp, "out.xml")
    run(settings + ["--format", "landxml", path], xml)
    root = ET.parse(xml).getroot()
    expect("landxml: root", root.tag == LANDXML + "LandXML" and root.get("version") == "1.2")
    metric = root.find(f"{LANDXML}Units/{LANDXML}Metric")
    expect("landxml: units", metric is not None and metric.get("linearUnit") == "meter"
           and metric.get("angularUnit") == "decimal degrees")
    cgpoints = root.findall(f"{LANDXML}CgPoints/{LANDXML}CgPoint")
    expect(f"landxml: {len(cgpoints)} CgPoints for {len(expected)}", len(cgpoints) == len(expected))
    for element, record in zip(cgpoints, expected):
        numbers = [float(v) for v in element.text.split()]
        want = [record["x"], record["y"]] + ([record["z"]] if "z" in record else [])
        expect(f"landxml: CgPoint {element.attrib} {numbers} for {record['name']}",
               element.get("desc", "") == record["name"] and element.get("code", "") == (record["code"] or "")
               and len(numbers) == len(want) and all(close(a, b) for a, b in zip(numbers, want)))
    observations = observations_of(document)
    raw = root.findall(f"{LANDXML}Survey/{LANDXML}InstrumentSetup/{LANDXML}RawObservation")
    expect(f"landxml: {len(raw)} RawObservations for {len(observations)}", len(raw) == len(observations))
    # The target height written is the one in force for the observation: not a value of its record.
    attributes = {"horizAngle": "hz", "zenithAngle": "v", "slopeDistance": "slope_distance",
                  "horizDistance": "horizontal_distance", "vertDistance": "height_difference"}
    for element, record in zip(raw, observations):
        target = element.find(f"{LANDXML}TargetPoint")
        same = target is not None and target.get("name") == record["name"]
        for attribute, key in attributes.items():
            value = element.get(attribute)
            same = same and close(None if value is None else float(value), record.get(key))
        expect(f"landxml: RawObservation {element.attrib} for {record['name']}", same)
    names = {e.get("name"): e.get("desc") for e in cgpoints}
    stations = [names.get(e.get("stationName"), e.get("stationName"))
                for e in root.findall(f"{LANDXML}Survey/{LANDXML}InstrumentSetup")]
    expect(f"landxml: setups {stations}", set(stations) == setups)

    # GeoPackage (local coordinates) and GeoJSON (longitude and latitude from the CRS)
    gpkg = os.path.join(tmp, "out.gpkg")
    run(settings + ["--format", "gpkg", path], gpkg)
    geojson = os.path.join(tmp, "out.geojson")
    run(settings + ["--format", "geojson", "--crs", CRS, path], geojson)
    for label, features, tolerance in (
            ("gpkg", read_ogr(gpkg, ["stations", "points"]), TOLERANCE),
            ("geojson", from_lonlat(read_ogr(geojson, [None])), 2e-4)):
        key = lambda f: (f["name"], f["north"], f["east"])
        features.sort(key=key)
        records = sorted(expected, key=lambda r: (r["name"], r["x"], r["y"]))
        expect(f"{label}: {len(features)} features for {len(expected)}", len(features) == len(expected))
        for feature, record in zip(features, records):
            station = record["name"] in setups
            expect(f"{label}: {feature} for {record['name']}",
                   feature["name"] == record["name"] and feature["code"] == (record["code"] or "")
                   and close(feature["north"], record["x"], tolerance)
                   and close(feature["east"], record["y"], tolerance) and close(feature["z"], record.get("z"))
                   and (feature["layer"] == ("stations" if station else "points") if label == "gpkg"
                        else bool(feature["station"]) == station))
    failures += [f"{name}: {p}" for p in problems]
    return len(expected)


def check_sample(run, tmp, failures):
    """The four-digit points of the R5 sample, the same in every format."""
    settings = ["--device", "r5"]
    four = lambda name: re.fullmatch(r"\d{4}", name) is not None
    document = json.loads(run(settings + ["--format", "json", SAMPLE]))
    truth = {r["name"]: (r["x"], r["y"], r.get("z")) for r in points_of(document) if four(r["name"])}
    found = {}
    found["points"] = {r[0]: (r[1], r[2], r[3]) for r in read_points(run(settings + ["--format", "points",
                                                                                   SAMPLE])) if four(r[0])}
    dxf = os.path.join(tmp, "sample.dxf")
    run(settings + ["--format", "dxf", SAMPLE], dxf)
    found["dxf"] = {e["texts"][0][0]: (e["x"], e["y"], e["z"]) for e in read_dxf(dxf) if four(e["texts"][0][0])}
    xml = os.path.join(tmp, "sample.xml")
    run(settings + ["--format", "landxml", SAMPLE], xml)
    found["landxml"] = {}
    for element in ET.parse(xml).getroot().iter(LANDXML + "CgPoint"):
        if four(element.get("name")):
            found["landxml"][element.get("name")] = tuple(float(v) for v in element.text.split())
    gpkg = os.path.join(tmp, "sample.gpkg")
    run(settings + ["--format", "gpkg", SAMPLE], gpkg)
    found["gpkg"] = {f["name"]: (f["north"], f["east"], f["z"]) for f in read_ogr(gpkg, ["stations", "points"])
                     if four(f["name"])}
    geojson = os.path.join(tmp, "sample.geojson")
    run(settings + ["--format", "geojson", "--crs", CRS, SAMPLE], geojson)
    found["geojson"] = {f["name"]: (f["north"], f["east"], f["z"])
                        for f in from_lonlat(read_ogr(geojson, [None])) if four(f["name"])}
    if len(truth) != 142:
        failures.append(f"R5 sample: {len(truth)} four-digit points, not 142")
    for label, points in found.items():
        tolerance = 2e-4 if label == "geojson" else TOLERANCE
        wrong = [n for n, c in truth.items()
                 if n not in points or not all(close(a, b, tolerance) for a, b in zip(points[n], c))]
        if len(points) != len(truth) or wrong:
            failures.append(f"R5 sample, {label}: {len(points)} four-digit points, wrong: {wrong[:5]}")
    return len(truth)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    options = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        run = Run(options.program, options.root, tmp)
        compared = sum(check_case(run, tmp, path, settings, setups, failures) for path, settings, setups in CASES)
        if os.path.exists(os.path.join(options.root, SAMPLE)):
            compared += check_sample(run, tmp, failures)
        else:
            print(f"{SAMPLE} is absent: the sample check is skipped")
    for failure in failures:
        print(failure)
    print(f"{compared} points compared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
