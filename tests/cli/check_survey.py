#!/usr/bin/env python3
"""The survey that elta-import makes of the M5 recordings of ../shared/samples, checked against what the
instrument itself computed.

1. With the instrument's coordinate lines taken out (each Y/X/Z line right after the SD/Hz line of the
   same name), the points export must hold every observed point within 2 mm of the coordinates taken
   out, in plan and in height (matched by name to the nearest point of that name), apart from the
   observations with an eccentric target that the module does not pass (Tl, Tr, Tv lines).
2. On the whole recordings, read with no options: each setup of the LandXML export stands on a point of
   its S line's name at the S line's coordinates, and no record has those coordinates but one whose own
   line records them.
3. Every LandXML export of the samples, the examples and the test recordings is valid against the
   LandXML 1.2 schema (xmllint), and its CgPoint names are unique.
"""
import argparse
import csv
import glob
import io
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
SAMPLES = os.path.join("..", "shared", "samples")
SCHEMA = os.path.join("..", "shared", "schemas", "LandXML-1.2.xsd")
LANDXML = "{http://www.landxml.org/schema/LandXML-1.2}"
TOLERANCE = 0.002
# Recording, its S lines' names, and its observations with an eccentric target.
RECORDINGS = [
    ("m5/survey-d1.m5.dat", ["1"], 0),
    ("m5/survey-d2.m5.dat", ["3"], 0),
    ("m5/survey-d3.m5.dat", ["4"], 0),
    ("m5/survey-d4.m5.dat", ["1"], 0),
    ("m5/survey-e.m5.dat", ["1", "49", "45", "51"], 36),
]
FIELD = re.compile(r"\|(\w+)\s+(-?[0-9.]+)")


def fields(line):
    return {token: float(value) for token, value in FIELD.findall(line)}


def name_of(line):
    """The point name of an M5 PI line: the last word of its point-identification field."""
    parts = line.split("|")
    return parts[2].split()[-1] if len(parts) > 2 and parts[2].startswith("PI") else None


def strip_coordinates(lines):
    """The lines without the coordinate lines that follow an SD/Hz line of the same name, and what
    those held: (name, x, y, z) each."""
    kept, removed = [], []
    for index, line in enumerate(lines):
        previous = lines[index - 1] if index > 0 else ""
        values = fields(line)
        if ("X" in values and "Y" in values and name_of(line) is not None and name_of(line) == name_of(previous)
                and "SD" in fields(previous) and "Hz" in fields(previous)):
            removed.append((name_of(line), values["X"], values["Y"], values.get("Z")))
        else:
            kept.append(line)
    return kept, removed


def eccentric(lines):
    return sum(1 for line in lines if re.search(r"\|T[lrv] ", line))


def run(program, root, tmp, args):
    env = dict(os.environ, XDG_CONFIG_HOME=tmp)
    result = subprocess.run([program, "--settings", os.path.join(tmp, "s.ini"), "--no-progress"] + args, cwd=root,
                            env=env, capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"{args}: exit {result.returncode}: {result.stderr.decode()}")
    return result.stdout.decode("utf-8")


def check_reduction(program, root, tmp, path, eccentrics, failures):
    with open(os.path.join(root, SAMPLES, path), encoding="latin-1", newline="") as f:
        lines = f.read().splitlines(True)
    kept, removed = strip_coordinates(lines)
    stripped = os.path.join(tmp, os.path.basename(path))
    with open(stripped, "w", encoding="latin-1", newline="") as f:
        f.writelines(kept)
    points = {}
    for row in run(program, root, tmp, ["--format", "points", stripped]).splitlines():
        name, x, y, z = row.split(",")[:4]
        points.setdefault(name, []).append((float(x), float(y), float(z) if z else None))
    within = 0
    for name, x, y, z in removed:
        candidates = points.get(name, [])
        if not candidates:
            continue
        px, py, pz = min(candidates, key=lambda p: math.hypot(p[0] - x, p[1] - y))
        if math.hypot(px - x, py - y) <= TOLERANCE and (z is None or (pz is not None and abs(pz - z) <= TOLERANCE)):
            within += 1
    print(f"{path}: {within} of {len(removed)} observed points within 2 mm, {eccentric(lines)} eccentric")
    if eccentric(lines) != eccentrics:
        failures.append(f"{path}: {eccentric(lines)} eccentric observations, not {eccentrics}")
    if within < len(removed) - eccentrics:
        failures.append(f"{path}: {within} of {len(removed)} observed points within 2 mm")
    return len(removed)


def cgpoints(root):
    return {e.get("name"): e for e in root.iter(LANDXML + "CgPoint")}


def check_stations(program, root, tmp, path, stations, failures):
    with open(os.path.join(root, SAMPLES, path), encoding="latin-1", newline="") as f:
        lines = f.read().splitlines()
    s_lines = {}
    for line in lines:
        parts = line.split("|")
        if len(parts) > 2 and parts[2].startswith("PI") and len(line) > 31 and line[31] == "S":
            values = fields(line)
            s_lines[name_of(line)] = (values["X"], values["Y"], values.get("Z"))
    document = ET.fromstring(run(program, root, tmp, ["--format", "landxml", os.path.join(SAMPLES, path)]))
    points = cgpoints(document)
    found = []
    for setup in document.iter(LANDXML + "InstrumentSetup"):
        point = points.get(setup.get("stationName"))
        if point is None:
            failures.append(f"{path}: setup {setup.get('id')} stands on no point: {setup.attrib}")
            continue
        name = point.get("desc")
        coordinates = tuple(float(v) for v in point.text.split())
        if name not in s_lines or coordinates != tuple(c for c in s_lines[name] if c is not None):
            failures.append(f"{path}: setup {setup.get('id')} at {name} {coordinates}, S lines {s_lines}")
        if name not in found:
            found.append(name)
    if found != stations:
        failures.append(f"{path}: setups on {found}, not {stations}")
    # No record takes an S line's coordinates but one whose own line records them.
    for record in csv.DictReader(io.StringIO(run(program, root, tmp, ["--format", "csv", os.path.join(SAMPLES, path)]))):
        if not record["x"] or not record["y"]:
            continue
        position = (float(record["x"]), float(record["y"]))
        own = fields(lines[int(record["line"]) - 1])
        if any(position == (x, y) for x, y, _ in s_lines.values()) and (own.get("X"), own.get("Y")) != position:
            failures.append(f"{path}: line {record['line']} ({record['name']}) takes an S line's coordinates")


def check_schema(program, root, tmp, recording, failures):
    """Validates the LandXML of a recording, also of one that gives little (exit 3: stdout still holds it)."""
    env = dict(os.environ, XDG_CONFIG_HOME=tmp)
    result = subprocess.run([program, "--settings", os.path.join(tmp, "s.ini"), "--no-progress", "--format", "landxml",
                             recording], cwd=root, env=env, capture_output=True, timeout=120)
    if result.returncode not in (0, 3) or not result.stdout:
        failures.append(f"{recording}: exit {result.returncode}, no LandXML: {result.stderr.decode()[:300]}")
        return False
    output = os.path.join(tmp, "out.xml")
    with open(output, "wb") as f:
        f.write(result.stdout)
    check = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(root, SCHEMA), output],
                           capture_output=True, timeout=120)
    if check.returncode != 0:
        failures.append(f"{recording}: not valid LandXML 1.2: {check.stderr.decode()[:600]}")
    names = [e.get("name") for e in ET.parse(output).getroot().iter(LANDXML + "CgPoint")]
    if len(names) != len(set(names)):
        failures.append(f"{recording}: CgPoint names repeat")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    options = parser.parse_args()
    root = options.root
    if not os.path.isdir(os.path.join(root, SAMPLES)) or not os.path.exists(os.path.join(root, SCHEMA)):
        print(f"{SAMPLES} or {SCHEMA} is absent: skipped")
        return SKIP
    if shutil.which("xmllint") is None:
        print("needs xmllint (libxml2-utils)")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        observed = 0
        for path, stations, eccentrics in RECORDINGS:
            observed += check_reduction(options.program, root, tmp, path, eccentrics, failures)
            check_stations(options.program, root, tmp, path, stations, failures)
        recordings = sorted(glob.glob(os.path.join(SAMPLES, "*", "*.dat"), root_dir=root))
        recordings += sorted(glob.glob(os.path.join("examples", "*.dat"), root_dir=root))
        recordings += sorted(glob.glob(os.path.join("tests", "cli", "data", "*.dat"), root_dir=root))
        validated = sum(check_schema(options.program, root, tmp, r, failures) for r in recordings)
    for failure in failures:
        print(failure)
    print(f"{observed} observed points compared, {validated} LandXML exports validated")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
