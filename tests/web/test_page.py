#!/usr/bin/python3
"""The browser page in headless Chromium against elta-import: for each recording the page shows the
lines the program prints and its downloads are the program's outputs, byte for byte; the plan is the
program's SVG, shown in a view that pans and zooms; bad input gets the program's message and hint;
nothing is requested outside the page's origin; the page stays responsive while a big file is read
and its plan drawn.

ELTA_WEB_DIR: the built page (build/web); ELTA_IMPORT: the program (build/release/cli/elta-import)."""

import json
import math
import os
import re
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from selenium.webdriver.common.by import By

sys.path.insert(0, str(Path(__file__).resolve().parent))
from browser import Browser, Server  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
WEB = Path(os.environ.get("ELTA_WEB_DIR", ROOT / "build" / "web"))
PROGRAM = Path(os.environ.get("ELTA_IMPORT", ROOT / "build" / "release" / "cli" / "elta-import"))
SAMPLES = ROOT.parent / "shared" / "samples"
EPOCH = "1767225600"
FORMATS = {"CSV": "csv", "JSON": "json", "Points": "points", "DXF": "dxf", "LandXML": "landxml"}
# --crs for the GIS downloads: common systems whose proj4js transformation agrees with PROJ's to far
# below the nine decimals written, so the page may differ by a unit of the last one at most. (Not
# here: EPSG:3035, where proj4js's series for the authalic latitude differs by 6e-9 degrees on the
# samples' points, far from the system's centre; systems with datum shifts that PROJ chooses itself.)
SYSTEMS = ["EPSG:25833", "EPSG:3857", "EPSG:32633", "EPSG:2180", "EPSG:2154", "EPSG:5514"]
SVG = "{http://www.w3.org/2000/svg}"
LANDXML_SCHEMA = ROOT.parent / "shared" / "schemas" / "LandXML-1.2.xsd"
VALIDATE_GPKG = Path("/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py")


def recordings():
    files = sorted((ROOT / "examples").glob("*.dat"))
    if SAMPLES.is_dir():
        files += sorted(SAMPLES.glob("*/*.dat"))
    return files


def bad_inputs(folder):
    """Files that are no Elta recording, as a user might drop them."""
    random.seed(7)
    cases = {
        "empty.dat": b"",
        "binary.dat": bytes(random.randrange(256) for _ in range(4096)),
        "cp1251.txt": "Журнал измерений\r\nСтанция 1, точка 2\r\n".encode("cp1251"),
        "utf8.txt": "Журнал измерений\nСтанция 1, точка 2\n".encode(),
        # Lines of another maker's total station.
        "other.gsi": b"*110001+0000000000000A11 21.022+0000000000000000 22.022+0000000009000000\r\n"
                     b"*110002+0000000000000A12 21.022+0000000012345678 31..00+0000000000012345\r\n",
        # An R5 file whose lines the module does not take: a hint on what it looks like.
        "tags.r5.dat": b"For R5|Adr 0001|TI ONLY TEXTS|\nFor R5|Adr 0002|TI MORE|\n",
    }
    paths = []
    for name, data in cases.items():
        path = folder / name
        path.write_bytes(data)
        paths.append(path)
    return paths


class Program:
    """elta-import run as the page's user would run it: on the bare file name, no settings file."""

    def __init__(self, folder):
        self.folder = folder

    def run(self, path, *args, language="C.UTF-8", output=None):
        """output: a file the program writes with -o, whose bytes come back in place of stdout's."""
        work = Path(tempfile.mkdtemp(dir=self.folder))
        shutil.copyfile(path, work / path.name)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(work), "LANG": language,
               "XDG_CONFIG_HOME": str(work / "config"), "SOURCE_DATE_EPOCH": EPOCH}
        if output:
            args = (*args, "-o", output)
        done = subprocess.run([str(PROGRAM), *args, path.name], cwd=work, env=env, capture_output=True,
                              timeout=300, check=False)
        if output:
            done.stdout = (work / output).read_bytes() if (work / output).is_file() else b""
        shutil.rmtree(work)
        # Lines end at '\n' only: a message may quote a binary file's control characters.
        return done.stdout, done.stderr.decode().split("\n")[:-1]


@unittest.skipUnless((WEB / "index.html").is_file(), f"no page in {WEB}: scripts/web.sh")
@unittest.skipUnless(PROGRAM.is_file(), f"no {PROGRAM}")
class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="elta-web-test-"))
        cls.program = Program(cls.folder)
        cls.server = Server(WEB)
        try:
            cls.browser = Browser(cls.server.origin)
        except Exception:
            cls.server.close()
            shutil.rmtree(cls.folder)
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.close()
        finally:
            cls.server.close()
            shutil.rmtree(cls.folder, ignore_errors=True)

    def read(self, paths):
        sections = self.browser.open_files(paths)
        for section in sections:
            self.assertEqual(self.browser.wait_done(section), "done")
        return sections

    def wait_plan(self, section, timeout=300):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and not section.get_attribute("data-plan"):
            time.sleep(0.05)
        return section.get_attribute("data-plan")

    def view_box(self, section):
        return [float(v) for v in self.browser.js(
            "return arguments[0].querySelector('.plan-view svg').getAttribute('viewBox')", section).split()]

    def shown_lines(self, section):
        """What the page shows of the program's report: its messages, summary and hint lines."""
        return self.browser.js("return arguments[0].eltaLog", section)

    def test_report_is_the_programs(self):
        # Each file's lines on stderr, the totals line aside, as the page shows them; the summary and
        # the hint in their own places.
        files = recordings() + bad_inputs(self.folder)
        sections = self.read(files)
        for path, section in zip(files, sections):
            with self.subTest(file=path.name):
                _, errors = self.program.run(path)
                self.assertTrue(errors[-1].startswith("elta-import: "), errors)
                self.assertEqual(self.shown_lines(section), errors[:-1])
                hint = [line for line in errors if line.startswith(f"{path.name}: hint: ")]
                summary = errors[-3] if hint else errors[-2]
                self.assertEqual(self.browser.text(section, ".summary"), summary)
                self.assertEqual(self.browser.text(section, ".hint"),
                                 hint[0][len(path.name) + 8:] if hint else None)
                if path.suffix == ".txt" or path.name in ("empty.dat", "binary.dat", "other.gsi"):
                    self.assertIsNotNone(self.browser.text(section, ".hint"), "bad input gets a hint")

    @unittest.skipUnless(SAMPLES.is_dir(), "no ../shared/samples")
    def test_r5_sample(self):
        path = SAMPLES / "r5" / "survey-a.r5.dat"
        (section,) = self.read([path])
        self.assertIn("144 records", self.browser.text(section, ".summary"))
        # The table holds every record: the last row, scrolled to, is the CSV's last record.
        csv, report = self.program.run(path, "-f", "csv")
        last_line = csv.decode().strip().splitlines()[-1].split(",")[1]
        viewport = section.find_element(By.CSS_SELECTOR, ".viewport")
        self.browser.js("arguments[0].scrollTop = arguments[0].scrollHeight", viewport)
        deadline = time.monotonic() + 10
        rows = []
        while time.monotonic() < deadline:
            rows = self.browser.js(
                "return [...arguments[0].querySelectorAll('tbody tr')].map(r => r.cells[0].textContent)", viewport)
            if rows and rows[-1] == last_line:
                break
            time.sleep(0.05)
        self.assertEqual(rows[-1], last_line)
        # A message's line is shown on a click, as the file holds it.
        file_lines = path.read_bytes().decode().split("\n")
        shown = section.find_element(By.CSS_SELECTOR, ".line-text")
        buttons = section.find_elements(By.CSS_SELECTOR, ".message-list button")
        # One button per message the program reports as FILE:LINE: text.
        messages = [line for line in report if re.match(rf"{re.escape(path.name)}:\d+: ", line)]
        self.assertTrue(messages)
        self.assertEqual(len(buttons), len(messages))
        for button in buttons:
            line = int(button.text.split(":")[0].split()[-1])
            button.click()
            expected = f"{line}: {file_lines[line - 1].rstrip(chr(13))}"
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and shown.get_attribute("textContent") != expected:
                time.sleep(0.05)
            self.assertEqual(shown.get_attribute("textContent"), expected)
        # Removed, the file leaves the page.
        count = len(self.browser.driver.find_elements(By.CSS_SELECTOR, "section.file"))
        section.find_element(By.CSS_SELECTOR, ".remove").click()
        self.assertEqual(len(self.browser.driver.find_elements(By.CSS_SELECTOR, "section.file")), count - 1)

    def test_settings_page_is_the_modules(self):
        # Rows set on the page's form import as the program's options: the same report and outputs.
        path = ROOT / "examples" / "survey.rec500.dat"
        driver = self.browser.driver
        driver.get(self.server.origin + "/index.html")
        driver.find_element(By.CSS_SELECTOR, "#settings summary").click()

        def row(number):
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                found = driver.find_elements(By.CSS_SELECTOR, f"#setting-{number}")
                if found:
                    return found[0]
                time.sleep(0.05)
            raise TimeoutError(f"no row {number} on the settings form")

        cases = [
            ({0: "2", 1: "3", 2: "6"}, ["--device", "rec500", "--point-start", "3", "--point-len", "6"]),
            ({2: "0"}, ["--device", "rec500", "--point-start", "3", "--point-len", "0"]),
        ]
        for rows, options in cases:
            with self.subTest(options=options):
                for number, value in rows.items():
                    self.browser.js("arguments[0].value = arguments[1];"
                                    "arguments[0].dispatchEvent(new Event('change'))", row(number), value)
                    time.sleep(0.3)  # the form is drawn anew from the module's page
                (section,) = self.read([path])
                expected, errors = self.program.run(path, *options, "-f", "csv")
                if errors[-1].startswith("elta-import: ") and "file" in errors[-1]:
                    self.assertEqual(self.shown_lines(section), errors[:-1])
                    self.assertEqual(self.browser.download(section, "CSV")[1], expected)
                else:  # refused before any file is read
                    self.assertIn(errors[-1], self.browser.text(section, ".error"))

    def test_downloads_are_the_programs(self):
        # Dated by SOURCE_DATE_EPOCH in the page's address, as the program's LandXML is by its own.
        self.browser.driver.get(f"{self.server.origin}/index.html?SOURCE_DATE_EPOCH={EPOCH}")
        files = [p for p in recordings()]
        sections = self.read(files)
        for path, section in zip(files, sections):
            for label, format_name in FORMATS.items():
                with self.subTest(file=path.name, format=label):
                    expected, _ = self.program.run(path, "-f", format_name)
                    name, data = self.browser.download(section, label)
                    self.assertTrue(name.startswith(path.stem), name)
                    self.assertEqual(data, expected)
                    if format_name == "landxml" and LANDXML_SCHEMA.is_file() and shutil.which("xmllint"):
                        saved = self.folder / "page.xml"
                        saved.write_bytes(data)
                        check = subprocess.run(["xmllint", "--noout", "--schema", str(LANDXML_SCHEMA), str(saved)],
                                               capture_output=True, text=True, check=False)
                        self.assertEqual(check.returncode, 0, check.stderr)

    def test_plan_is_the_programs(self):
        # The page's plan of each file is `plot FILE -o plan.svg`: the download byte for byte, the
        # <svg> on the page with the same texts; dated by SOURCE_DATE_EPOCH in the page's address.
        self.browser.driver.get(f"{self.server.origin}/index.html?SOURCE_DATE_EPOCH={EPOCH}")
        files = recordings()
        sections = self.read(files)
        for path, section in zip(files, sections):
            with self.subTest(file=path.name):
                self.assertEqual(self.wait_plan(section), "done")
                expected, _ = self.program.run(path, "plot", output="plan.svg")
                self.assertEqual(self.browser.download(section, "SVG"), (f"{path.stem}.svg", expected))
                program = [t.text or "" for t in ElementTree.fromstring(expected).iter(f"{SVG}text")]
                self.assertIn("Date 2026-01-01", program)
                shown = self.browser.js(
                    "return [...arguments[0].querySelectorAll('.plan-view svg text')].map(t => t.textContent)",
                    section)
                self.assertEqual(shown, program)
        # Each plan's clip path is its own: an id on the page is not taken twice.
        ids = self.browser.js("return [...document.querySelectorAll('.plan-view [id]')].map(e => e.id)")
        self.assertEqual(len(ids), len(set(ids)))
        self.assertTrue(self.browser.js(
            "return [...document.querySelectorAll('.plan-view [clip-path]')].every("
            "e => document.getElementById(e.getAttribute('clip-path').slice(5, -1)))"))

    def test_plan_pans_and_zooms(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
        from selenium.webdriver.common.keys import Keys
        driver = self.browser.driver
        driver.get(self.server.origin + "/index.html")
        (section,) = self.read([ROOT / "examples" / "survey.r5.dat"])
        self.assertEqual(self.wait_plan(section), "done")
        frame = section.find_element(By.CSS_SELECTOR, ".plan-view")
        reset = section.find_element(By.CSS_SELECTOR, ".plan-reset")
        self.browser.js("arguments[0].scrollIntoView({block: 'center'})", frame)
        home = self.view_box(section)
        self.assertEqual(home[:2], [0, 0])

        def wheel(dy):
            ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(frame, 40, 30), 0, dy).perform()

        def keys(*typed):
            frame.click()
            ActionChains(driver).send_keys(*typed).perform()

        # Each step from the whole sheet: how x, y and the width of the view change (-1, 0, +1).
        cases = [
            ("drag right and down", lambda: ActionChains(driver).click_and_hold(frame).move_by_offset(120, 80)
             .release().perform(), (-1, -1, 0)),
            ("wheel up", lambda: wheel(-200), (1, 1, -1)),
            ("wheel down", lambda: wheel(200), (-1, -1, 1)),
            ("arrow right", lambda: keys(Keys.ARROW_RIGHT), (1, 0, 0)),
            ("arrow up", lambda: keys(Keys.ARROW_UP), (0, -1, 0)),
            ("plus", lambda: keys("+"), (1, 1, -1)),
            ("minus", lambda: keys("-"), (-1, -1, 1)),
        ]
        sign = lambda v: (v > 1e-6) - (v < -1e-6)  # noqa: E731
        for name, act, expected in cases:
            with self.subTest(step=name):
                reset.click()
                self.assertEqual(self.view_box(section), home)
                act()
                box = self.view_box(section)
                self.assertEqual((sign(box[0] - home[0]), sign(box[1] - home[1]), sign(box[2] - home[2])),
                                 expected, box)
                self.assertAlmostEqual(box[2] / box[3], home[2] / home[3], places=3)
        # The wheel zooms about the pointer: the sheet's point under it stays there.
        reset.click()
        at = self.browser.js("""
            const r = arguments[0].querySelector('svg').getBoundingClientRect();
            const m = arguments[0].querySelector('svg').getScreenCTM().inverse();
            const p = new DOMPoint(r.left + r.width / 2 + 40, r.top + r.height / 2 + 30).matrixTransform(m);
            return [p.x, p.y];""", frame)
        wheel(-200)
        after = self.browser.js("""
            const r = arguments[0].querySelector('svg').getBoundingClientRect();
            const m = arguments[0].querySelector('svg').getScreenCTM().inverse();
            const p = new DOMPoint(r.left + r.width / 2 + 40, r.top + r.height / 2 + 30).matrixTransform(m);
            return [p.x, p.y];""", frame)
        self.assertAlmostEqual(after[0], at[0], delta=1)
        self.assertAlmostEqual(after[1], at[1], delta=1)
        # 0 brings the whole sheet back, as the button does.
        keys("0")
        self.assertEqual(self.view_box(section), home)

    def test_works_by_keyboard(self):
        # Tab reaches the file field, the downloads, the messages and the table; Enter downloads.
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        path = ROOT / "examples" / "survey.r5.dat"
        driver = self.browser.driver
        driver.get(self.server.origin + "/index.html")
        (section,) = self.read([path])
        self.browser.js("document.activeElement.blur()")
        reached = []
        for _ in range(40):
            ActionChains(driver).send_keys(Keys.TAB).perform()
            reached.append(self.browser.js(
                "const e = document.activeElement;"
                "return e.id || e.className || e.dataset.format || e.textContent.slice(0, 20)"))
            if reached[-1] == "csv":
                expected, _ = self.program.run(path, "-f", "csv")
                known = set(self.browser.downloads.iterdir())
                ActionChains(driver).send_keys(Keys.ENTER).perform()
                deadline = time.monotonic() + 30
                new = []
                while time.monotonic() < deadline and not new:
                    new = [p for p in self.browser.downloads.iterdir()
                           if p not in known and not p.name.endswith(".crdownload")]
                    time.sleep(0.05)
                self.assertTrue(new, "Enter on CSV saved nothing")
                time.sleep(0.1)
                self.assertEqual(new[0].read_bytes(), expected)
                new[0].unlink()
        for wanted in ("files", "crs", "csv", "json", "points", "dxf", "geojson", "gpkg", "landxml", "svg",
                       "plan-reset", "plan-view", "viewport"):
            self.assertIn(wanted, reached)

    def test_nothing_leaves_the_origin(self):
        self.browser.driver.get(self.server.origin + "/index.html")
        (section,) = self.read(recordings()[:1])
        # The GIS downloads load their libraries and the definition of the system.
        self.browser.driver.find_element(By.ID, "crs").send_keys("EPSG:25833")
        self.browser.download(section, "GeoJSON")
        self.browser.download(section, "GeoPackage")
        urls = self.browser.requested_urls() + self.browser.js("return await window.eltaWorkerResources()")
        page = [u for u in urls if not u.startswith("chrome://")]  # the browser's own pages
        for name in ("worker.js", "elta-import.wasm", "lib/proj4.js", "lib/sql-wasm.wasm", "crs/25833.json"):
            self.assertIn(f"{self.server.origin}/{name}", page)
        for url in page:
            self.assertTrue(url.startswith(self.server.origin + "/") or url.startswith(("blob:", "data:")), url)

    def test_big_file_keeps_the_page_responsive(self):
        # The example's survey over and over: 300,000 lines.
        lines = (ROOT / "examples" / "survey.r5.dat").read_text().splitlines()[1:]
        path = self.folder / "big.r5.dat"
        with path.open("w") as out:
            for n in range(300000):
                out.write(lines[n % len(lines)] + "\n")
        self.browser.js("""
            window.eltaGaps = {max: 0, last: performance.now(), progress: []};
            window.eltaTimer = setInterval(() => {
              const now = performance.now();
              eltaGaps.max = Math.max(eltaGaps.max, now - eltaGaps.last);
              eltaGaps.last = now;
              const bar = document.querySelector('section.file:last-of-type progress');
              if (bar) eltaGaps.progress.push(bar.value);
            }, 20);""")
        (section,) = self.browser.open_files([path])
        self.assertEqual(self.browser.wait_done(section), "done")
        # Then its plan, drawn in the worker and shown on the page.
        self.assertEqual(self.wait_plan(section), "done")
        gaps = self.browser.js("clearInterval(window.eltaTimer); return window.eltaGaps")
        self.assertLess(gaps["max"], 500, "the page's own thread stalled")
        self.assertTrue(any(0 < p < 100 for p in gaps["progress"]), "no progress shown")
        _, errors = self.program.run(path)
        self.assertEqual(self.browser.text(section, ".summary"), errors[-2])
        times = self.browser.js("return arguments[0].eltaPlanTimes", section)
        started = time.monotonic()
        self.program.run(path, "plot", "--no-progress", output="plan.svg")
        program = time.monotonic() - started
        print(f"\nPlan of 300,000 lines: the page {times['worker'] / 1000:.2f} s in the worker and "
              f"{times['page'] / 1000:.3f} s on the page, elta-import plot -o plan.svg {program:.2f} s; "
              f"longest stall of the page's thread {gaps['max']:.0f} ms", file=sys.stderr)
        # Its GIS downloads are made in the worker too, SQLite's work included.
        field = self.browser.driver.find_element(By.ID, "crs")
        field.clear()
        field.send_keys("EPSG:25833")
        for label in ("GeoJSON", "GeoPackage"):
            with self.subTest(download=label):
                self.browser.js("""
                    window.eltaGaps = {max: 0, last: performance.now()};
                    window.eltaTimer = setInterval(() => {
                      const now = performance.now();
                      eltaGaps.max = Math.max(eltaGaps.max, now - eltaGaps.last);
                      eltaGaps.last = now;
                    }, 20);""")
                _, data = self.browser.download(section, label, timeout=300)
                gaps = self.browser.js("clearInterval(window.eltaTimer); return window.eltaGaps")
                self.assertGreater(len(data), 1000000)
                self.assertLess(gaps["max"], 500, "the page's own thread stalled")


def geojson_difference(test, page, program, where=""):
    """Asserts that two GeoJSON documents are equal but for longitude and latitude, which may differ by
    a unit of their last decimal; gives the largest difference of those."""
    if isinstance(program, dict):
        test.assertIsInstance(page, dict, where)
        test.assertEqual(list(page), list(program), where)  # the members, in order
        return max([geojson_difference(test, page[k], program[k], f"{where}/{k}") for k in program], default=0.0)
    if isinstance(program, list):
        test.assertIsInstance(page, list, where)
        test.assertEqual(len(page), len(program), where)
        if where.endswith("/coordinates"):
            test.assertEqual(page[2:], program[2:], where)  # the height, as recorded
            worst = max(abs(a - b) for a, b in zip(page[:2], program[:2]))
            test.assertLessEqual(worst, 1.0001e-9, where)
            return worst
        return max([geojson_difference(test, a, b, f"{where}/{n}") for n, (a, b) in enumerate(zip(page, program))],
                   default=0.0)
    test.assertEqual(page, program, where)
    test.assertEqual(type(page), type(program), where)
    return 0.0


def geopackage_layers(path):
    """What GDAL reads of a GeoPackage: per layer its geometry type, coordinate system, declared Z,
    fields and features."""
    from osgeo import ogr
    ogr.UseExceptions()
    source = ogr.Open(str(path))
    layers = {}
    with sqlite3.connect(path) as db:
        declared = dict(db.execute("SELECT table_name, z FROM gpkg_geometry_columns"))
    for layer in source:
        definition = layer.GetLayerDefn()
        srs = layer.GetSpatialRef()
        features = []
        for feature in layer:
            geometry = feature.GetGeometryRef()
            features.append((feature.GetFID(), feature.items(), geometry.GetPoints(), geometry.CoordinateDimension()))
        layers[layer.GetName()] = {
            "type": layer.GetGeomType(),
            "srs": srs.GetAuthorityCode(None) if srs and srs.GetAuthorityName(None) == "EPSG" else
                   (srs.GetName() if srs else None),
            "z": declared.get(layer.GetName()),
            "fields": [(definition.GetFieldDefn(i).GetName(), definition.GetFieldDefn(i).GetTypeName())
                       for i in range(definition.GetFieldCount())],
            "features": features,
        }
    return layers


@unittest.skipUnless((WEB / "index.html").is_file(), f"no page in {WEB}: scripts/web.sh")
@unittest.skipUnless(PROGRAM.is_file(), f"no {PROGRAM}")
class GisDownloadTest(unittest.TestCase):
    """GeoJSON and GeoPackage: the page's against the program's, read with GDAL."""

    @classmethod
    def setUpClass(cls):
        PageTest.setUpClass.__func__(cls)

    @classmethod
    def tearDownClass(cls):
        PageTest.tearDownClass.__func__(cls)

    read = PageTest.read

    def set_crs(self, text):
        """Types text into the --crs field and leaves it; gives the page's message on it, if any."""
        from selenium.webdriver.common.keys import Keys
        field = self.browser.driver.find_element(By.ID, "crs")
        field.clear()
        field.send_keys(text, Keys.TAB)
        shown = self.browser.driver.find_element(By.ID, "crs-error")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and field.get_attribute("aria-invalid") is None and text:
            time.sleep(0.05)
        time.sleep(0.2)
        return shown.get_attribute("textContent") if shown.get_attribute("hidden") is None else None

    def test_geojson_is_the_programs(self):
        files = recordings()
        sections = self.read(files)
        worst = {}
        identical = total = 0
        for crs in SYSTEMS:
            self.assertIsNone(self.set_crs(crs))
            worst[crs] = 0.0
            for path, section in zip(files, sections):
                with self.subTest(file=path.name, crs=crs):
                    expected, errors = self.program.run(path, "-f", "geojson", "--crs", crs)
                    name, data = self.browser.download(section, "GeoJSON")
                    self.assertEqual(name, f"{path.stem}.geojson")
                    worst[crs] = max(worst[crs], geojson_difference(self, json.loads(data), json.loads(expected)))
                    identical += data == expected
                    total += 1
        print(f"\nGeoJSON: {identical} of {total} downloads byte for byte the program's; largest difference "
              "in longitude or latitude: " + ", ".join(f"{c} {d:.1e}°" for c, d in worst.items()), file=sys.stderr)

    def test_geopackage_is_the_programs(self):
        files = recordings()
        sections = self.read(files)
        for crs in ("", "EPSG:25833"):
            self.set_crs(crs)
            for path, section in zip(files, sections):
                with self.subTest(file=path.name, crs=crs):
                    options = ["-f", "gpkg"] + (["--crs", crs] if crs else [])
                    expected, _ = self.program.run(path, *options, output="out.gpkg")
                    name, data = self.browser.download(section, "GeoPackage")
                    self.assertEqual(name, f"{path.stem}.gpkg")
                    page, program = self.folder / "page.gpkg", self.folder / "program.gpkg"
                    page.write_bytes(data)
                    program.write_bytes(expected)
                    check = subprocess.run(["/usr/bin/python3", str(VALIDATE_GPKG), str(page)],
                                           capture_output=True, text=True, check=False)
                    self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
                    self.assertEqual(geopackage_layers(page), geopackage_layers(program))

    def test_crs_is_checked_as_the_program_does(self):
        path = ROOT / "examples" / "survey.r5.dat"
        (section,) = self.read([path])
        error = section.find_element(By.CSS_SELECTOR, ".download-error")

        def refused(label):
            self.browser.js("arguments[0].hidden = true; arguments[0].textContent = ''", error)
            button = section.find_element(By.XPATH, f".//div[@class='downloads']//*[text()='{label}']")
            button.click()
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and error.get_attribute("hidden") is not None:
                time.sleep(0.05)
            return error.get_attribute("textContent")

        # GeoJSON needs a system; the form is checked as the program checks it, on the field too.
        self.set_crs("")
        _, errors = self.program.run(path, "-f", "geojson")
        self.assertEqual("elta-import: " + refused("GeoJSON"), errors[-1])
        for crs in ("EPSG:", "epsg:25833x", "ESRI:102100", "EPSG:123456789"):
            with self.subTest(crs=crs):
                _, errors = self.program.run(path, "-f", "geojson", "--crs", crs)
                self.assertEqual("elta-import: --crs: " + self.set_crs(crs), errors[-1])
                self.assertEqual("elta-import: " + refused("GeoJSON"), errors[-1])
                self.assertEqual("elta-import: " + refused("GeoPackage"), errors[-1])
        # A code of the right form that the page has no definition of.
        _, errors = self.program.run(path, "-f", "geojson", "--crs", "EPSG:99999")
        self.assertIn("not a coordinate system", errors[-1])
        self.assertEqual(self.set_crs("EPSG:99999"), '"EPSG:99999" is not a coordinate system that the page knows')
        self.assertIn('"EPSG:99999" is not a coordinate system', refused("GeoJSON"))
        # A system whose transformation needs a datum shift grid, which proj4js has not: no GeoJSON (and
        # no silent guess), the GeoPackage keeps the recorded coordinates anyway.
        grid = "GeoJSON: EPSG:27700 needs the datum shift grid OSTN15_NTv2_OSGBtoETRS.gsb, which the page does not have"
        self.assertEqual(self.set_crs("EPSG:27700"), grid)
        self.assertEqual(refused("GeoJSON"), grid)
        name, data = self.browser.download(section, "GeoPackage")
        self.assertTrue(data.startswith(b"SQLite format 3\0"), name)
        # The form as the program takes it: any case of the prefix.
        self.assertIsNone(self.set_crs("epsg:25833"))
        expected, _ = self.program.run(path, "-f", "geojson", "--crs", "epsg:25833")
        self.assertEqual(self.browser.download(section, "GeoJSON")[1], expected)
        self.assertIsNotNone(error.get_attribute("hidden"), "the refusal stays after a download that worked")


class RussianPageTest(unittest.TestCase):
    """The page and the module's messages in Russian when the browser's language is."""

    @unittest.skipUnless((WEB / "index.html").is_file() and PROGRAM.is_file(), "no page or program")
    def test_russian(self):
        folder = Path(tempfile.mkdtemp(prefix="elta-web-test-"))
        server = Server(WEB)
        browser = None
        try:
            browser = Browser(server.origin, language="ru-RU")
            self.assertEqual(browser.driver.title, "Записи Elta")
            path = ROOT / "examples" / "survey.r5.dat"
            (section,) = browser.open_files([path])
            self.assertEqual(browser.wait_done(section), "done")
            _, errors = Program(folder).run(path, language="ru_RU.UTF-8")
            self.assertEqual(browser.js("return arguments[0].eltaLog", section), errors[:-1])
        finally:
            if browser:
                browser.close()
            server.close()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
