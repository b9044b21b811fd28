#!/usr/bin/env python3
"""The progress bar in a pseudo-terminal: drawn on stderr while a long file is imported, at most about
20 times a second however many lines it has, and cleared before the summary; the exports show it while
the survey is built and while it is written."""
import argparse
import os
import pty
import subprocess
import sys
import tempfile
import time

import terminal

LINES = 100000
CLEAR = b"\r\x1b[K"


def run(options, tmp, path, extra, stdout_on_terminal=False, output_format="csv", cwd=None):
    """Runs the program with stderr (and maybe stdout) on a pseudo-terminal; gives what it printed."""
    master, slave = pty.openpty()
    env = dict(os.environ, XDG_CONFIG_HOME=tmp)
    started = time.monotonic()
    process = subprocess.Popen([options.program, "--settings", os.path.join(tmp, "s.ini"), "--device", "r5",
                                "--format", output_format] + extra + [path],
                               cwd=cwd or options.root, env=env, stdin=subprocess.DEVNULL,
                               stdout=slave if stdout_on_terminal else subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    output = terminal.read_until_exit(master, process)
    status = process.wait()
    elapsed = time.monotonic() - started
    os.close(master)
    return output, status, elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "long.r5.dat")
        with open(path, "w") as f:
            for i in range(LINES):
                f.write(f"For R5|Adr {i:06}|KR FS {i % 10000:4}|SD 12.345 m|Hz 123.4530 DMS|V1 91.0530 DMS|\n")
        output, status, elapsed = run(options, tmp, path, ["--output", os.path.join(tmp, "out.csv")])
        # The records on the terminal as well: they come after the import, not into the bar.
        shared, shared_status, _ = run(options, tmp, path, [], stdout_on_terminal=True)
        exports = {}
        for name, extra in (("points", []), ("dxf", []), ("landxml", []), ("gpkg", []),
                            ("geojson", ["--crs", "EPSG:32633"])):
            # Named from the scratch folder, so that the bar's label holds the whole name.
            out = "out." + name
            exports[name] = run(options, tmp, os.path.abspath(path), ["--output", out] + extra, output_format=name,
                                cwd=tmp)[:2] + (out,)

    failures = []
    draws = output.count(CLEAR + b"[")
    if status != 0:
        failures.append(f"exit status {status}")
    if draws == 0:
        failures.append("no progress bar was drawn")
    # 20 a second, one more for the first draw and some slack for the clock.
    if draws > elapsed * 20 + 2:
        failures.append(f"{draws} draws in {elapsed:.2f} s: more than 20 a second")
    # The file's summary line and the run's come after the bar's last clearing.
    last_clear = output.rfind(CLEAR)
    after = output[last_clear + len(CLEAR):] if last_clear >= 0 else b""
    if b": R5 (" not in after or b"elta-import:" not in after:
        failures.append("the bar was not cleared before the summary")
    if b"%" in after:
        failures.append("the bar was drawn after the summary")
    header = shared.find(b"file,line,kind")
    last_draw = shared.rfind(CLEAR + b"[")
    if shared_status != 0:
        failures.append(f"exit status {shared_status} with the records on the terminal")
    if header < 0 or shared.count(b",observation,") + shared.count(b",point,") != LINES:
        failures.append("the records on the terminal are not all there")
    elif last_draw < 0 or last_draw > header or not 0 <= shared.find(CLEAR, last_draw + 1) < header:
        failures.append("records on the terminal came before the bar was cleared")
    for name, (printed, export_status, out) in exports.items():
        if export_status != 0:
            failures.append(f"{name}: exit status {export_status}")
        for phase in (b"] building the survey ", b"] writing " + out.encode() + b" "):
            if CLEAR + b"[" not in printed or phase not in printed:
                failures.append(f"{name}: no bar while {phase.decode()[2:].strip()}")
        last = printed.rfind(CLEAR)
        if b"%" in printed[last + len(CLEAR):] or b"elta-import:" not in printed[last:]:
            failures.append(f"{name}: the bar was not cleared before the summary")
    print(f"{draws} draws in {elapsed:.2f} s for {LINES} lines")
    for failure in failures:
        print(failure)
    print(repr(output[-300:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
