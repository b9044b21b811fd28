#!/usr/bin/python3
"""The page's time on a recording against elta-import's: bench/web.sh runs it.
Usage: web_page.py ELTA-IMPORT RECORDING"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "web"))
from browser import Browser, Server  # noqa: E402

RUNS = 3


def program_time(program, recording):
    best = None
    with tempfile.TemporaryDirectory() as home:
        env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "LANG": "C.UTF-8", "SOURCE_DATE_EPOCH": "0"}
        for _ in range(RUNS):
            start = time.perf_counter()
            subprocess.run([program, "-f", "csv", "-o", os.devnull, recording.name], cwd=recording.parent,
                           env=env, check=True, capture_output=True)
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
    return best


def page_times(browser, origin, recording):
    read = csv = worker = None
    summary = ""
    for _ in range(RUNS):
        browser.driver.get(origin + "/index.html")  # a fresh worker each run
        browser.js("return new Promise(r => setTimeout(r, 300))")
        start = time.perf_counter()
        (section,) = browser.open_files([recording])
        browser.wait_done(section, timeout=900)
        elapsed = time.perf_counter() - start
        summary = browser.text(section, ".summary")
        seconds = float(browser.js("return arguments[0].eltaSeconds", section))
        start = time.perf_counter()
        browser.download(section, "CSV", timeout=900)
        download = time.perf_counter() - start
        read = elapsed if read is None else min(read, elapsed)
        worker = seconds if worker is None else min(worker, seconds)
        csv = download if csv is None else min(csv, download)
    return read, worker, csv, summary


def main():
    program, recording = sys.argv[1], Path(sys.argv[2]).resolve()
    cli = program_time(program, recording)
    server = Server(Path(os.environ.get("ELTA_WEB_DIR", ROOT / "build" / "web")))
    browser = Browser(server.origin)
    try:
        read, worker, csv, summary = page_times(browser, server.origin, recording)
    finally:
        browser.close()
        server.close()
    size = recording.stat().st_size / 1e6
    print(f"recording: {recording.name}, {size:.1f} MB; {summary}")
    print(f"elta-import -f csv:                 {cli:7.2f} s")
    print(f"page, file handed over to summary:  {read:7.2f} s  ({read / cli:.2f}x)")
    print(f"  of which the import in the worker: {worker:6.2f} s")
    print(f"page, read and CSV downloaded:      {read + csv:7.2f} s  ({(read + csv) / cli:.2f}x)")
    print(f"best of {RUNS} runs each")


if __name__ == "__main__":
    main()
