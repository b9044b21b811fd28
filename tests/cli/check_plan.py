#!/usr/bin/env python3
"""The plans that elta-import draws, read back with other programs: every SVG parsed with xml.etree and
rendered by rsvg-convert, its names and grid labels as <text> elements whose boxes do not overlap, the
scale a standard one; every PDF a page of an ISO A size (pdfinfo) whose texts pdftotext finds, dated by
SOURCE_DATE_EPOCH; every PNG of the same sheet at the stated dpi. Two runs with the same SOURCE_DATE_EPOCH
give the same bytes in every format. Then the progress bar of a plan on a terminal. The inputs are the
examples, the tests' recordings and, when present, every sample of ../shared/samples."""
import argparse
import glob
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import terminal

SKIP = 77
SVG = "{http://www.w3.org/2000/svg}"
EPOCH = "1700000000"  # 2023-11-14 22:13:20 UTC
# ISO A4 to A0 in millimetres, portrait.
SIZES = [(210, 297), (297, 420), (420, 594), (594, 841), (841, 1189)]
ASCENT, DESCENT = 0.929, 0.236  # of DejaVu Sans, as the plan places its texts


def a_size(width_mm, height_mm):
    for w, h in SIZES:
        for a, b in ((w, h), (h, w)):
            if abs(width_mm - a) < 0.2 and abs(height_mm - b) < 0.2:
                return True
    return False


def standard_scale(denominator):
    return any(denominator == m * 10 ** k for k in range(2, 10) for m in (1, 2, 5))


class Program:
    def __init__(self, program, root, tmp):
        self.program, self.root, self.tmp = program, root, tmp

    def plot(self, path, output, *extra, epoch=EPOCH):
        env = dict(os.environ, XDG_CONFIG_HOME=self.tmp, SOURCE_DATE_EPOCH=epoch)
        command = [self.program, "--settings", os.path.join(self.tmp, "s.ini"), "plot", *extra, "-o", output,
                   path]
        result = subprocess.run(command, cwd=self.root, env=env, capture_output=True, timeout=300)
        if result.returncode not in (0, 3):
            raise AssertionError(f"{command}: exit {result.returncode}: {result.stderr.decode()}")
        with open(output, "rb") as f:
            return f.read()


def text_boxes(root):
    """The texts of the map (the clipped group): names and grid labels, as (x0, y0, x1, y1, text)."""
    boxes = []
    for group in root.iter(SVG + "g"):
        if "clip-path" not in group.attrib:
            continue
        for text in group.iter(SVG + "text"):
            if "textLength" not in text.attrib:
                continue
            x, y = float(text.get("x")), float(text.get("y"))
            size, length = float(text.get("font-size")), float(text.get("textLength"))
            anchor = text.get("text-anchor", "start")
            x0 = x - length / 2 if anchor == "middle" else x - length if anchor == "end" else x
            boxes.append((x0, y - ASCENT * size, x0 + length, y + DESCENT * size, text.text or ""))
    return boxes


def overlaps(boxes):
    found = []
    boxes = sorted(boxes)
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            if b[0] >= a[2]:
                break
            if a[1] < b[3] and b[1] < a[3] and a[0] < b[2]:
                found.append((a[4], b[4]))
    return found


def check_svg(name, data, tmp, failures):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        failures.append(f"{name}: the SVG is not well-formed: {error}")
        return None
    if root.tag != SVG + "svg":
        failures.append(f"{name}: the root is {root.tag}, not an SVG element")
        return None
    width, height = root.get("width", ""), root.get("height", "")
    if not (width.endswith("mm") and height.endswith("mm") and a_size(float(width[:-2]), float(height[:-2]))):
        failures.append(f"{name}: the SVG's sheet is {width} x {height}, no ISO A size")
    texts = [t.text or "" for t in root.iter(SVG + "text")]
    if "No point of this survey has coordinates: there is nothing to draw." in texts:
        return width, height, []
    scales = [t for t in texts if t.startswith("Scale 1:")]
    if len(scales) != 1 or not standard_scale(int(scales[0][len("Scale 1:"):])):
        failures.append(f"{name}: the scale is {scales}, not one standard ratio")
    if "Date 2023-11-14" not in texts:
        failures.append(f"{name}: no text 'Date 2023-11-14' from SOURCE_DATE_EPOCH")
    if "Legend" not in texts:
        failures.append(f"{name}: no legend")
    boxes = text_boxes(root)
    if not any(b[4].startswith("X ") for b in boxes) or not any(b[4].startswith("Y ") for b in boxes):
        failures.append(f"{name}: the grid has no labelled X and Y lines")
    if any(re.fullmatch(r"[XY] -0(\.0*)?", b[4]) for b in boxes):
        failures.append(f"{name}: a grid line labelled -0")
    clash = overlaps(boxes)
    if clash:
        failures.append(f"{name}: {len(clash)} pairs of texts overlap on the map, such as {clash[:3]}")
    # A real renderer takes it.
    png = os.path.join(tmp, "rendered.png")
    rendered = subprocess.run(["rsvg-convert", "--dpi-x", "30", "--dpi-y", "30", "-o", png],
                              input=data, capture_output=True, timeout=120)
    if rendered.returncode != 0 or not os.path.getsize(png):
        failures.append(f"{name}: rsvg-convert failed: {rendered.stderr.decode()}")
    return width, height, [b[4] for b in boxes]


def check_pdf(name, data, path, svg_size, names, failures):
    info = subprocess.run(["pdfinfo", "-isodates", path], capture_output=True, text=True, timeout=60).stdout
    size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
    pages = re.search(r"Pages:\s+(\d+)", info)
    if not size or not pages or pages.group(1) != "1":
        failures.append(f"{name}: pdfinfo reads no one page: {info}")
        return
    w_mm, h_mm = float(size.group(1)) * 25.4 / 72, float(size.group(2)) * 25.4 / 72
    if not a_size(w_mm, h_mm):
        failures.append(f"{name}: the PDF page is {size.group(1)} x {size.group(2)} pt, no ISO A size")
    if svg_size and (abs(w_mm - float(svg_size[0][:-2])) > 0.2 or abs(h_mm - float(svg_size[1][:-2])) > 0.2):
        failures.append(f"{name}: the PDF's page is not the SVG's sheet {svg_size}")
    if not re.search(r"CreationDate:\s+2023-11-14T22:13:20", info):
        failures.append(f"{name}: the PDF's creation date is not SOURCE_DATE_EPOCH's: {info}")
    # pdftotext takes a narrow space for none: the texts are compared without spaces.
    text = re.sub(r"\s", "", subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True,
                                            timeout=60).stdout)
    wanted_texts = ["Legend"] + (["Scale1:"] if names else []) + [n for n in names[:5] if n.isascii()]
    for wanted in wanted_texts:
        wanted = re.sub(r"\s", "", wanted)
        if wanted not in text:
            failures.append(f"{name}: pdftotext finds no {wanted!r} in the PDF")


def check_png(name, data, svg_size, dpi, failures):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        failures.append(f"{name}: not a PNG")
        return
    width, height = struct.unpack(">II", data[16:24])
    if svg_size:
        want = (round(float(svg_size[0][:-2]) / 25.4 * dpi), round(float(svg_size[1][:-2]) / 25.4 * dpi))
        if abs(width - want[0]) > 1 or abs(height - want[1]) > 1:
            failures.append(f"{name}: the PNG is {width} x {height} px, not the sheet at {dpi} dpi {want}")


def check_progress(options, tmp, failures):
    """A plan drawn with stderr on a terminal shows the bar while drawing and clears it."""
    path = os.path.join(tmp, "grid.r5.dat")
    with open(path, "w") as f:
        for i in range(20000):
            f.write(f"For R5|Adr {i + 1:04}|KR {i:8}|X {5000 + (i % 150) * 0.7:12.3f} m|"
                    f"Y {2000 + (i // 150) * 0.7:12.3f} m|Z 100.000 m|\n")
    master, slave = pty.openpty()
    env = dict(os.environ, XDG_CONFIG_HOME=tmp)
    # A short name, so that the bar shows it whole.
    process = subprocess.Popen([os.path.abspath(options.program), "--settings", os.path.join(tmp, "s.ini"), "--device", "r5",
                                "plot", "-o", "bar.png", path],
                               cwd=tmp, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=slave)
    os.close(slave)
    output = terminal.read_until_exit(master, process)
    status = process.wait()
    os.close(master)
    if status != 0:
        failures.append(f"progress: the plan's run ended with {status}: {output[-300:]!r}")
    elif b"] drawing bar.png " not in output:
        failures.append(f"progress: no bar while the plan was drawn: {output[-300:]!r}")
    elif not output.rstrip().split(b"\n")[-1].startswith(b"\r\x1b[K"):
        failures.append(f"progress: the bar is not cleared before the summary: {output[-300:]!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    options = parser.parse_args()
    for tool in ("rsvg-convert", "pdfinfo", "pdftotext"):
        if shutil.which(tool) is None:
            print(f"needs {tool} (librsvg2-bin, poppler-utils)")
            return SKIP
    inputs = sorted(glob.glob(os.path.join(options.root, "examples", "*.dat")))
    inputs += [os.path.join(options.root, "tests", "cli", "data", n) for n in ("setups.r5.dat", "escapes.r5.dat",
                                                                               "wide-names.r5.dat")]
    samples = os.path.join(options.root, "..", "shared", "samples")
    inputs += sorted(glob.glob(os.path.join(samples, "*", "*")))
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(options.program, options.root, tmp)
        for path in inputs:
            name = os.path.relpath(path, options.root)
            svg = program.plot(path, os.path.join(tmp, "plan.svg"))
            svg_info = check_svg(name, svg, tmp, failures)
            svg_size = svg_info[:2] if svg_info else None
            pdf_path = os.path.join(tmp, "plan.pdf")
            pdf = program.plot(path, pdf_path)
            check_pdf(name, pdf, pdf_path, svg_size, svg_info[2] if svg_info else [], failures)
            png = program.plot(path, os.path.join(tmp, "plan.png"), "--dpi", "60")
            check_png(name, png, svg_size, 60, failures)
            # The same bytes again with the same SOURCE_DATE_EPOCH.
            for extension, first, extra in (("svg", svg, ()), ("pdf", pdf, ()), ("png", png, ("--dpi", "60"))):
                again = program.plot(path, os.path.join(tmp, "again." + extension), *extra)
                if again != first:
                    failures.append(f"{name}: two runs with SOURCE_DATE_EPOCH give different {extension}")
        # The sheet chosen by --paper.
        path = os.path.join(options.root, "examples", "survey.r5.dat")
        for paper, want in (("a3-portrait", (297, 420)), ("a2-landscape", (594, 420)), ("a0", None)):
            root = ET.fromstring(program.plot(path, os.path.join(tmp, "paper.svg"), "--paper", paper))
            size = (float(root.get("width")[:-2]), float(root.get("height")[:-2]))
            if want and (abs(size[0] - want[0]) > 0.2 or abs(size[1] - want[1]) > 0.2):
                failures.append(f"--paper {paper}: the sheet is {size}")
            if not want and sorted(size) != [841.0, 1189.0]:
                failures.append(f"--paper {paper}: the sheet is {size}")
        check_progress(options, tmp, failures)
    for failure in failures:
        print(failure)
    print(f"{len(inputs)} recordings drawn: {'FAILED' if failures else 'ok'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
