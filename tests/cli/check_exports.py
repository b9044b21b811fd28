#!/usr/bin/env python3
"""Reads the exports of elta-import back with independent readers and compares them, point by point and
observation by observation, with the records of the same run in JSON: the point list with Python's csv,
DXF with ezdxf (the point block's attributes included), LandXML with xml.etree, GeoPackage and GeoJSON with
GDAL's Python bindings (GeoJSON also with Python's json, and transformed back with osr); every GeoPackage
of every recording goes through GDAL's validator. On the R5 sample of ../shared/samples, the 142 four-digit
points must come out with the same coordinates in all five formats. Then the numbers themselves: values
converted from feet without float noise, DXF sizes from the spacing of the points, DXF layers of codes
legal in release 12 and apart, GeoJSON near the equator and the prime meridian, and GeoJSON byte for byte
what GDAL's own GeoJSON writer makes of the same points."""
import argparse
import csv
import decimal
import glob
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
SAMPLES = os.path.join("..", "shared", "samples")
SAMPLE = os.path.join(SAMPLES, "r5", "survey-a.r5.dat")
CRS = "EPSG:25833"
LANDXML = "{http://www.landxml.org/schema/LandXML-1.2}"
# The exports write eight decimals: angles that have no finite decimal differ from the JSON's by up to 5e-9.
TOLERANCE = 1e-8
VALIDATE_GPKG = "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py"
ATTRIBUTES = ["NAME", "CODE", "HEIGHT", "SOURCE", "FILE", "LINE"]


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


def survey_points(run, settings, path, document):
    """The points every export holds, in file order: the recorded ones as the JSON records hold them, and
    those the program computed from observations, each with the file and line of its observation."""
    rows = read_points(run(settings + ["--format", "points", "--columns", "PNEZDC", path]))
    recorded = iter(points_of(document))
    measured = [r for r in observations_of(document) if "x" not in r]
    points = []
    for name, x, y, z, code, source in rows:
        if source == "recorded":
            point = dict(next(recorded, {}))
        else:
            found = next((i for i, r in enumerate(measured) if r["name"] == name), None)
            observation = measured[found] if found is not None else {"file": None, "line": None}
            measured = measured[found + 1:] if found is not None else measured
            point = {"name": name, "x": x, "y": y, "code": code, "file": observation["file"],
                     "line": observation["line"], **({"z": z} if z is not None else {})}
        point["source"] = source
        points.append(point)
    return points


def observations_of(document):
    keys = ("hz", "v", "slope_distance", "horizontal_distance", "height_difference")
    return [r for r in document["records"] if any(k in r for k in keys)]


def dxf_text(text):
    return re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)


def read_points(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return [(r[0], float(r[1]), float(r[2]), float(r[3]) if r[3] else None, *r[4:]) for r in rows]


def read_dxf(path):
    """(x north, y east, z, layer) of each POINT, with the INSERT of the point block that follows it: its
    place, layer, scale and attributes (texts decoded, heights, visibility). Also the header's extents."""
    document = ezdxf.readfile(path)
    found = []
    for entity in document.modelspace():
        if entity.dxftype() == "POINT":
            east, north, z = entity.dxf.location
            found.append({"x": north, "y": east, "z": z, "layer": entity.dxf.layer, "insert": {
                "block": None, "at": (), "layer": None, "scale": (), "attribs": {}, "heights": {}, "visible": {},
                "layers": set()}})
        elif entity.dxftype() == "INSERT":
            found[-1]["insert"] = {
                "block": entity.dxf.name, "at": tuple(entity.dxf.insert), "layer": entity.dxf.layer,
                "scale": (entity.dxf.xscale, entity.dxf.yscale, entity.dxf.zscale),
                "attribs": {a.dxf.tag: dxf_text(a.plain_text()) for a in entity.attribs},
                "heights": {a.dxf.tag: a.dxf.height for a in entity.attribs},
                "visible": {a.dxf.tag: not a.is_invisible for a in entity.attribs},
                "layers": {a.dxf.layer for a in entity.attribs}}
    block = document.blocks.get("SURVEY_POINT")
    tags = [e.dxf.tag for e in block if e.dxftype() == "ATTDEF"] if block is not None else []
    header = (document.header.get("$EXTMIN"), document.header.get("$EXTMAX"), document.header.get("$PDSIZE"))
    return found, tags, header


def dxf_problems(path, expected, setups, layer_of=None):
    """What the DXF of the run says differently from the points it should hold (survey_points)."""
    entities, tags, (extmin, extmax, _) = read_dxf(path)
    problems = []
    if tags != ATTRIBUTES:
        problems.append(f"dxf: block attributes {tags}")
    if len(entities) != len(expected):
        problems.append(f"dxf: {len(entities)} points for {len(expected)}")
    for entity, record in zip(entities, expected):
        layer = "STATIONS" if record["name"] in setups else (layer_of(record) if layer_of else "POINTS")
        insert = entity["insert"]
        z = record.get("z", 0.0)
        wanted = {"NAME": record["name"], "CODE": record["code"] or "",
                  "HEIGHT": "" if "z" not in record else None, "SOURCE": record["source"], "FILE": record["file"],
                  "LINE": str(record["line"]) if record.get("line") else ""}
        attribs = insert.get("attribs", {})
        same = (close(entity["x"], record["x"]) and close(entity["y"], record["y"]) and close(entity["z"], z)
                and entity["layer"] == layer and insert.get("block") == "SURVEY_POINT"
                and all(close(a, b) for a, b in zip(insert.get("at", ()), (record["y"], record["x"], z)))
                and insert.get("layer") == layer and insert.get("layers") == {layer}
                and all(v is None or attribs.get(t) == v for t, v in wanted.items())
                and (("z" not in record) or close(float(attribs.get("HEIGHT") or "nan"), record["z"]))
                and insert.get("visible") == {t: t in ("NAME", "CODE") for t in ATTRIBUTES})
        if not same:
            problems.append(f"dxf: {record['name']} ({record['file']}:{record.get('line')}) as {entity}")
    if expected:
        zs = [r.get("z", 0.0) for r in expected]
        want_min = (min(r["y"] for r in expected), min(r["x"] for r in expected), min(zs))
        want_max = (max(r["y"] for r in expected), max(r["x"] for r in expected), max(zs))
        if not (extmin and extmax and all(close(a, b) for a, b in zip(tuple(extmin) + tuple(extmax),
                                                                       want_min + want_max))):
            problems.append(f"dxf: extents {extmin} {extmax} for {want_min} {want_max}")
    return problems


def read_ogr(path, layer_names):
    dataset = ogr.Open(path)
    found = []
    for name in layer_names:
        layer = dataset.GetLayer(0) if name is None else dataset.GetLayerByName(name)
        for feature in layer:
            geometry = feature.GetGeometryRef()
            z = geometry.GetZ() if geometry.Is3D() else None
            field = lambda key: feature.GetField(key) if feature.GetFieldIndex(key) >= 0 else "absent"
            found.append({"layer": name, "name": feature.GetField("name"), "code": feature.GetField("code") or "",
                          "east": geometry.GetX(), "north": geometry.GetY(), "z": z, "station": field("station"),
                          "file": field("file"), "line": field("line"), "source": field("source")})
    return found


def gpkg_problems(path, crs_code=None):
    """What GDAL's validator says of the GeoPackage, layers not in the system they should be in (-1,
    the undefined Cartesian system, without --crs), and what SQLite's own check finds wrong in each
    layer's spatial index, or a layer without one."""
    result = subprocess.run([sys.executable, VALIDATE_GPKG, path], capture_output=True, text=True)
    problems = []
    if result.returncode != 0:
        problems.append(f"gpkg: not valid: {(result.stdout + result.stderr).strip().splitlines()[-1:]}")
    dataset = ogr.Open(path)
    rows = dataset.ExecuteSQL("SELECT table_name, srs_id FROM gpkg_geometry_columns")
    ids = {row.GetField(0): row.GetField(1) for row in rows}
    dataset.ReleaseResultSet(rows)
    if ids != {"stations": crs_code or -1, "points": crs_code or -1}:
        problems.append(f"gpkg: srs_id {ids}")
    for layer in ids:
        rows = dataset.ExecuteSQL(f"SELECT rtreecheck('rtree_{layer}_geom'), (SELECT count(*) FROM "
                                  f"rtree_{layer}_geom) = (SELECT count(*) FROM {layer})")
        row = rows.GetNextFeature() if rows else None
        check = (row.GetField(0), row.GetField(1)) if row else None
        if rows:
            dataset.ReleaseResultSet(rows)
        if check != ("ok", 1):
            problems.append(f"gpkg: spatial index of {layer}: {check}")
    return problems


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


COORDINATES = re.compile(r'"coordinates": \[ ([^\]]*) \]')


def geojson_problems(path, expected, crs):
    """The GeoJSON as Python's json reads it, and its numbers as written: longitude and latitude at most nine
    decimals from what PROJ makes of the recorded X and Y, the height as recorded."""
    problems = []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    collection = json.loads(text)
    features = collection["features"]
    if collection["type"] != "FeatureCollection" or len(features) != len(expected):
        return [f"geojson: {len(features)} features for {len(expected)}"]
    source = osr.SpatialReference()
    source.SetFromUserInput(crs)
    target = osr.SpatialReference()
    target.ImportFromEPSG(4326)
    for srs in (source, target):
        srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    transform = osr.CoordinateTransformation(source, target)
    for feature, written, record in zip(features, COORDINATES.findall(text), expected):
        lon, lat, _ = transform.TransformPoint(record["y"], record["x"])
        numbers = written.split(", ")
        properties = feature["properties"]
        decimals = [len(n.split(".")[1]) if "." in n else 0 for n in numbers[:2]]
        want = {"name": record["name"], "file": record["file"], "line": record.get("line"), "source": record["source"]}
        if (any(d > 9 for d in decimals) or abs(float(numbers[0]) - lon) > 5.001e-10
                or abs(float(numbers[1]) - lat) > 5.001e-10
                or (len(numbers) == 3) != ("z" in record) or ("z" in record and float(numbers[2]) != record["z"])
                or any(properties.get(k) != v for k, v in want.items())):
            problems.append(f"geojson: {properties} at [{written}] for {record['name']}: {lon!r}, {lat!r}")
    return problems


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
    expected = survey_points(run, settings, path, document)

    # DXF
    dxf = os.path.join(tmp, "out.dxf")
    run(settings + ["--format", "dxf", path], dxf)
    problems += dxf_problems(dxf, expected, setups)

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
    problems += gpkg_problems(gpkg)
    run(settings + ["--format", "gpkg", "--crs", CRS, path], gpkg)
    problems += gpkg_problems(gpkg, int(CRS.split(":")[1]))
    geojson = os.path.join(tmp, "out.geojson")
    run(settings + ["--format", "geojson", "--crs", CRS, path], geojson)
    problems += geojson_problems(geojson, expected, CRS)
    for label, features, tolerance in (
            ("gpkg", read_ogr(gpkg, ["stations", "points"]), TOLERANCE),
            ("geojson", from_lonlat(read_ogr(geojson, [None])), 1e-4)):
        key = lambda f: (f["name"], f["line"] or 0)
        features.sort(key=key)
        records = sorted(expected, key=lambda r: (r["name"], r.get("line") or 0))
        expect(f"{label}: {len(features)} features for {len(expected)}", len(features) == len(expected))
        for feature, record in zip(features, records):
            station = record["name"] in setups
            expect(f"{label}: {feature} for {record['name']}",
                   feature["name"] == record["name"] and feature["code"] == (record["code"] or "")
                   and close(feature["north"], record["x"], tolerance)
                   and close(feature["east"], record["y"], tolerance) and close(feature["z"], record.get("z"))
                   and feature["file"] == record["file"] and feature["line"] == (record.get("line") or None)
                   and feature["source"] == record["source"]
                   and (feature["layer"] == ("stations" if station else "points") and feature["station"] == "absent"
                        if label == "gpkg" else bool(feature["station"]) == station))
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
    found["dxf"] = {e["insert"]["attribs"].get("NAME"): (e["x"], e["y"], e["z"]) for e in read_dxf(dxf)[0]
                    if four(e["insert"]["attribs"].get("NAME", ""))}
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
        tolerance = 1e-4 if label == "geojson" else TOLERANCE
        wrong = [n for n, c in truth.items()
                 if n not in points or not all(close(a, b, tolerance) for a, b in zip(points[n], c))]
        if len(points) != len(truth) or wrong:
            failures.append(f"R5 sample, {label}: {len(points)} four-digit points, wrong: {wrong[:5]}")
    return len(truth)


def recordings(root):
    """Every recording of the repository and of ../shared/samples (when it is there)."""
    found = sorted(glob.glob(os.path.join(root, "examples", "*.dat")) +
                   glob.glob(os.path.join(root, "tests", "cli", "data", "*.dat")))
    return found + sorted(glob.glob(os.path.join(root, SAMPLES, "*", "*.dat")))


def check_every_geopackage(run, tmp, root, failures):
    """The GeoPackage of every recording, as its content is detected, passes GDAL's validator."""
    gpkg = os.path.join(tmp, "every.gpkg")
    checked = 0
    for path in recordings(root):
        try:
            run(["--format", "gpkg", os.path.relpath(path, root)], gpkg)
        except AssertionError as error:
            if "exit 3" in str(error):  # no record to write
                continue
            raise
        failures += [f"{os.path.relpath(path, root)}: {p}" for p in gpkg_problems(gpkg)]
        checked += 1
    return checked


def raw_dxf(path):
    """The (code, value) pairs of a DXF file, as written."""
    with open(path, encoding="ascii", newline="") as f:
        lines = f.read().split("\r\n")
    return [(int(lines[i]), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]


def check_feet(run, tmp, failures):
    """Values read in feet are written as the decimals they are in metres: 100.001 ft is 30.4803048 m, not
    30.480304800000003, in the point list, DXF and LandXML."""
    path = "tests/cli/data/feet.r5.dat"
    foot = decimal.Decimal("0.3048")
    recorded = [("100.001", "200.002", "10.003"), ("16404199.475", "1640419.948", "8848.861"),
                ("0.0001", "-3.3333", None)]
    want = [tuple(None if v is None else str((decimal.Decimal(v) * foot).normalize()) for v in p)
            for p in recorded]
    written = {"points": [tuple(r[1:4]) for r in csv.reader(io.StringIO(run(["--format", "points", path]),
                                                                       newline=""))]}
    dxf = os.path.join(tmp, "feet.dxf")
    run(["--format", "dxf", path], dxf)
    pairs = raw_dxf(dxf)
    written["dxf"] = []
    for i, (code, value) in enumerate(pairs):
        if code == 0 and value == "POINT":
            groups = dict(pairs[i + 1:i + 5])
            written["dxf"].append((groups[20], groups[10], groups[30]))
    long_numbers = [v for c, v in pairs if 10 <= c < 60 and re.fullmatch(r"-?\d+\.\d{9,}", v)]
    xml = os.path.join(tmp, "feet.xml")
    run(["--format", "landxml", path], xml)
    written["landxml"] = [tuple((e.text.split() + [None])[:3])
                          for e in ET.parse(xml).getroot().iter(LANDXML + "CgPoint")]
    expected_dxf = [(x, y, z or "0") for x, y, z in want]
    for label, rows in written.items():
        rows = [tuple(v or None for v in r) for r in rows]
        wanted = expected_dxf if label == "dxf" else want
        if rows != wanted:
            failures.append(f"feet, {label}: {rows} for {wanted}")
    if long_numbers:
        failures.append(f"feet, dxf: numbers with more than eight decimals: {long_numbers[:5]}")
    return len(want)


def check_spacing(run, tmp, failures):
    """Text height and point size follow the spacing of the points (about 3 m here), not the extent that a
    0/0 line stretches to five million metres."""
    path = "tests/cli/data/utm-outlier.r5.dat"
    document = json.loads(run(["--format", "json", path]))
    dxf = os.path.join(tmp, "spacing.dxf")
    run(["--format", "dxf", path], dxf)
    failures += [f"spacing: {p}" for p in dxf_problems(dxf, survey_points(run, [], path, document), set())]
    entities, _, (_, _, size) = read_dxf(dxf)
    sizes = {size} | {h for e in entities for h in e["insert"]["heights"].values()} | \
        {s for e in entities for s in e["insert"]["scale"]}
    if len(sizes) != 1 or not 0.1 <= size <= 2:
        failures.append(f"spacing: point size {size}, text heights and scales {sorted(sizes)}")
    return len(entities)


def check_code_layers(run, tmp, failures):
    """--layer-per-code: a layer of a legal release 12 name for each distinct code, whatever its letters: д,
    ж and Ф, ab and AB, long codes that differ only at their end, 'a b' and 'a_b'."""
    path = "tests/cli/data/codes.m5.dat"
    settings = ["--device", "m5", "--code-start", "1", "--code-len", "20", "--point-start", "21", "--point-len",
                "7", "--standard-header", "yes"]
    document = json.loads(run(settings + ["--format", "json", path]))
    dxf = os.path.join(tmp, "codes.dxf")
    run(settings + ["--format", "dxf", "--layer-per-code", path], dxf)
    entities, _, _ = read_dxf(dxf)
    names = [layer.dxf.name for layer in ezdxf.readfile(dxf).layers]
    illegal = [n for n in names if n != "Defpoints" and not re.fullmatch(r"[A-Z0-9_$-]{1,31}", n)]
    if illegal or len({n.upper() for n in names}) != len(names):
        failures.append(f"code layers: names {names}")
    codes = [r["code"] for r in points_of(document)]
    layer_of = {}
    for entity, code in zip(entities, codes):
        layer_of.setdefault(code, set()).add(entity["layer"])
        if entity["insert"]["attribs"].get("CODE") != code or entity["insert"]["layer"] != entity["layer"]:
            failures.append(f"code layers: {code} on {entity['layer']} as {entity['insert']}")
    layers = [next(iter(v)) for v in layer_of.values()]
    if (len(entities) != 10 or len(layer_of) != 9 or any(len(v) != 1 for v in layer_of.values())
            or len(set(layers)) != len(layers) or "POINTS" in layers):
        failures.append(f"code layers: {layer_of}")
    return len(entities)


def check_equator(run, tmp, failures):
    """GeoJSON of points a few millimetres from the equator and the prime meridian (Web Mercator): their
    longitudes and latitudes below 1e-7 degrees are written, not 0."""
    path = "tests/cli/data/equator.r5.dat"
    document = json.loads(run(["--format", "json", path]))
    geojson = os.path.join(tmp, "equator.geojson")
    run(["--format", "geojson", "--crs", "EPSG:3857", path], geojson)
    failures += [f"equator: {p}" for p in geojson_problems(geojson, survey_points(run, [], path, document), "EPSG:3857")]
    return len(points_of(document))


def c_rounded(value, decimals):
    """cli::exporting::Rounded: C's round (half away from zero) of the scaled value."""
    scale = 10.0 ** decimals
    scaled = value * scale
    if not abs(scaled) < 4e15:
        return value
    whole = math.trunc(scaled)
    if abs(scaled - whole) >= 0.5:
        whole += 1 if scaled > 0 else -1
    return whole / scale + 0.0


def gdal_geojson(points, crs_code, file_name):
    """The GeoJSON that GDAL writes of (name, code, north, east, z, line) points with the program's options:
    RFC 7946, eleven decimals of longitudes and latitudes rounded to nine, heights to eight."""
    source, wgs84 = osr.SpatialReference(), osr.SpatialReference()
    source.ImportFromEPSG(crs_code)
    wgs84.ImportFromEPSG(4326)
    for srs in (source, wgs84):
        srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    transform = osr.CoordinateTransformation(source, wgs84)
    path = "/vsimem/gdal.geojson"
    dataset = ogr.GetDriverByName("GeoJSON").CreateDataSource(path)
    layer = dataset.CreateLayer("points", wgs84, ogr.wkbPoint25D,
                                ["RFC7946=YES", "COORDINATE_PRECISION=11", "WRITE_NAME=NO"])
    station = ogr.FieldDefn("station", ogr.OFTInteger)
    station.SetSubType(ogr.OFSTBoolean)
    for field in (ogr.FieldDefn("name", ogr.OFTString), ogr.FieldDefn("code", ogr.OFTString), station,
                  ogr.FieldDefn("source", ogr.OFTString), ogr.FieldDefn("file", ogr.OFTString),
                  ogr.FieldDefn("line", ogr.OFTInteger64)):
        layer.CreateField(field)
    for name, code, north, east, z, line in points:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField("name", name)
        if code:
            feature.SetField("code", code)
        feature.SetField("station", 0)
        feature.SetField("source", "recorded")
        feature.SetField("file", file_name)
        feature.SetField("line", line)
        lon, lat, _ = transform.TransformPoint(east, north, 0.0 if z is None else z)
        geometry = ogr.Geometry(ogr.wkbPoint25D if z is not None else ogr.wkbPoint)
        if z is None:
            geometry.AddPoint_2D(c_rounded(lon, 9), c_rounded(lat, 9))
        else:
            geometry.AddPoint(c_rounded(lon, 9), c_rounded(lat, 9), c_rounded(z, 8))
        feature.SetGeometry(geometry)
        layer.CreateFeature(feature)
    dataset = None
    from osgeo import gdal
    handle = gdal.VSIFOpenL(path, "rb")
    data = gdal.VSIFReadL(1, 1 << 28, handle)
    gdal.VSIFCloseL(handle)
    gdal.Unlink(path)
    return bytes(data)


def check_gdal_bytes(run, tmp, failures):
    """GeoJSON byte for byte as GDAL writes the same points: thousands of places across a UTM zone and
    heights whose eleven decimals GDAL cuts (runs of nines and zeros, large values, halves)."""
    import random
    generator = random.Random(30)
    heights = ["152.41", "0", "-0.5", "99999.99999999", "12345.00000001", "-4560894.15", "13223614.18",
               "895222.30765", "0.00000001", "1000000.5", "7.99999999", "123456.78901234", "33554432.1",
               "100000.00024414", "-0.00000004", "4.5", "26843545.59999999"]
    lines = []
    for index in range(3000):
        field = generator.choice(["ST ", "FS ", "08/2", "    "]) + generator.choice(["P", "a/b", "x-", "7."]) + str(index)
        north = f"{generator.uniform(0, 9300000):.4f}"
        east = f"{generator.uniform(170000, 830000):.4f}"
        z = None if index % 7 == 0 else (heights[index % len(heights)] if index % 3 else f"{generator.uniform(-500, 9000):.4f}")
        lines.append(f"For R5|Adr {index + 1:04d}|KR {field}|X {north} m|Y {east} m|" + (f"Z {z} m|" if z else ""))
    path = os.path.join(tmp, "places.r5.dat")
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    # The names and codes as the module cuts them from the lines, and the values as it reads them.
    records = json.loads(run(["--device", "r5", "--format", "json", path]))["records"]
    points = [(r["name"], r["code"], r["x"], r["y"], r.get("z"), r["line"]) for r in records if "x" in r and "y" in r]
    output = os.path.join(tmp, "places.geojson")
    run(["--device", "r5", "--format", "geojson", "--crs", "EPSG:32637", path], output)
    with open(output, "rb") as f:
        written = f.read()
    expected = gdal_geojson(points, 32637, path)
    if written != expected:
        at = next(i for i in range(min(len(written), len(expected)) + 1) if written[i:i + 1] != expected[i:i + 1])
        failures.append(f"GeoJSON is not GDAL's at byte {at}: {written[max(0, at - 120):at + 80]!r} for "
                        f"{expected[max(0, at - 120):at + 80]!r}")
    return len(points)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    options = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        run = Run(options.program, options.root, tmp)
        compared = sum(check_case(run, tmp, path, settings, setups, failures) for path, settings, setups in CASES)
        compared += sum(check(run, tmp, failures) for check in (check_feet, check_spacing, check_code_layers,
                                                                 check_equator, check_gdal_bytes))
        if not os.path.isdir(os.path.join(options.root, SAMPLES)):
            print(f"{SAMPLES} is absent: its recordings' GeoPackages are not validated")
        geopackages = check_every_geopackage(run, tmp, options.root, failures)
        if os.path.exists(os.path.join(options.root, SAMPLE)):
            compared += check_sample(run, tmp, failures)
        else:
            print(f"{SAMPLE} is absent: the sample check is skipped")
    for failure in failures:
        print(failure)
    print(f"{compared} points compared, {geopackages} GeoPackages validated")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
