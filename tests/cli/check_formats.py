#!/usr/bin/env python3
"""Imports every example in CSV and in JSON and checks that both carry the same records: CSV with its
fixed header and RFC 4180 line ends, JSON as one document whose numbers equal the CSV's."""
import argparse
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

EXAMPLES = {"r4": "survey.r4.dat", "r5": "survey.r5.dat", "rec500": "survey.rec500.dat", "m5": "survey.m5.dat"}
HEADER = ("file,line,kind,name,code,x,y,z,slope_distance,horizontal_distance,height_difference,hz,v,"
          "no_vertical_angle,target_height,instrument_height,temperature,pressure")


def run(program, root, tmp, args):
    env = dict(os.environ, XDG_CONFIG_HOME=tmp)
    result = subprocess.run([program, "--settings", os.path.join(tmp, "s.ini")] + args, cwd=root, env=env,
                            capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"{args}: exit {result.returncode}: {result.stderr.decode()}")
    return result.stdout.decode("utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    options = parser.parse_args()
    failures = []
    compared = 0
    with tempfile.TemporaryDirectory() as tmp:
        for device, name in EXAMPLES.items():
            path = os.path.join("examples", name)
            text = run(options.program, options.root, tmp, ["--device", device, "--format", "csv", path])
            document = json.loads(run(options.program, options.root, tmp, ["--device", device, "--format",
                                                                           "json", path]))
            if not text.startswith(HEADER + "\r\n") or text.replace("\r\n", "").count("\n") != 0:
                failures.append(f"{name}: CSV header or line ends are not as fixed")
            rows = list(csv.DictReader(io.StringIO(text, newline="")))
            records = document["records"]
            if len(rows) != len(records):
                failures.append(f"{name}: {len(rows)} CSV rows, {len(records)} JSON records")
                continue
            if not records:
                print(f"{name}: no records yet (its parser has not landed)")
                continue
            for row, record in zip(rows, records):
                compared += 1
                for key, cell in row.items():
                    value = record.get(key)
                    if key == "line":
                        same = cell == ("" if value is None else str(value))
                    elif key in ("file", "kind", "name", "code"):
                        same = cell == (value or "")
                    elif key == "no_vertical_angle":
                        same = (cell == "1") == bool(value)
                    else:
                        same = (cell == "" and value is None) or (cell != "" and float(cell) == value)
                    if not same:
                        failures.append(f"{name}:{record['line']}: {key}: CSV {cell!r}, JSON {value!r}")
    for failure in failures:
        print(failure)
    if not failures and compared == 0:
        return 77
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
