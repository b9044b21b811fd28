#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Import seeds are six bytes of stored settings (see FuzzHost.h) followed by a file: generated lines of
each format and, when examples/ exists, its recordings. Settings-page seeds are the stored settings,
the page's instrument type and row-5 byte, then row texts separated by LF.
Run it again after changing the generated lines or the examples; it replaces the seeds it wrote and
keeps the found-* inputs, which fuzz runs discovered (chosen by libFuzzer's merge and listed, each
with what it reaches, in corpus/README.md).
"""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent
CORPUS = ROOT / "corpus"

def position(value):
    """The byte DecodePosition turns into a small value (-4 to 43)."""
    assert -4 <= value <= 43
    return value + 4

def special(index):
    """The byte of entry index of the table of values near the 32-bit limits."""
    return 0xC0 + index

INT_MAX = special(7)
INT_MIN = special(0)
INT_MAX_MINUS_1 = special(8)

def header(device, ps=1, pl=5, cs=10, cl=5, flags=0, raw=None):
    if raw is not None:
        return bytes(raw)
    return bytes([device, position(ps), position(pl), position(cs), position(cl), flags])

R4 = [
    "For R4|PI1 ABC1234 |X 1234.567 m|Y 2345.678 m|Z 100.123 m|",
    "For R4|KR1 XYZ0001|th 1.500 m|ih 1.600 m|",
    "For R4|PI1 ABC1235|SD 123.456 m|Hz 123.4530 DMS|V1 87.1234 DMS|",
    "For R4|PI1 ABC1236|Z 101.000 m|",
    "For R4|TI NO REFLECTOR             DR|",
    "For R4|PI1 ABC1237|HD 12.000 ft|h 0.500 ft|th 1.2 m|",
    "For R4|TI NORMAL REFLECTOR         PR|",
    "For R4|PI1 ABC1238|Hz 12.5 deg|V2 100.0 grd|V3 3200 mil|",
    "For R4|T_ 20.5 C|P 760.0 Torr|",
    "For R4|T_ 68.0 F|P 1013.2 hPa|P 29.92 InMerc|",
    "For R4|PI1ABC|X 1.0|Y 2.0 m|",
    "For R4|TG 1|TR 2|ADR 3|None 4|N 1.0 m|E 2.0 m|N_ 1 m|E_ 2 m|",
]
R5 = [line.replace("For R4", "For R5") for line in R4] + [
    "For R5|TI Set Hz|Hz 0.0000 DMS|",
    "For R5|TI Set Hz|",
    "For R5|TI something else|",
    "For R5|TI HIDDEN POINT|",
    "For R5|PI1 HID0001|X 1 m|Y 2 m|",
    "For R5|PI1 HID0002|X 1 m|Y 2 m|",
    "For R5|PI1 HID0003|dT 1 m|",
    "For R5|PI1 COORDINATES|X 1 m|Y 2 m|",
    "  For R5|PI1 ABC1239|X 1 m|Y 2 m|Z 3 m|                    S",
]

def rec500(number, name, code, blocks):
    field = (name.ljust(9) + code).ljust(28)
    return "   %04d " % number + field + " ".join(blocks)

REC500 = [
    rec500(1, "1001", "12", ["Hz 123.4512", "V1 87.1234", "SD 123.456"]),
    rec500(2, "1002", "INPUT", ["X 100.000", "Y 200.000", "Z 10.000"]),
    rec500(3, "TREE", "7", ["E 100.0", "N 50.0", "h 1.2", "th 1.5", "ih 1.6"]),
    rec500(4, "", "12", ["HD 12.3", "V2 240.0000", "N_ 2.0", "E_ 3.0"]),
    rec500(5, "1005", "", ["T_ 20", "P 1013", "TI MEASURE", "KR x"]),
    rec500(6, "X1", "MEASURE", []),
    "   0007",
    "        ",
]

def m5(pi, fields, marker=""):
    line = "For M5|PI1 " + pi.ljust(27) + "|"
    for token, value in fields:
        line += "%s %s|" % (token, value)
    return line + marker

M5 = [
    "For M5|TI STAT.                    |",
    m5("", [("th", "1.500 m")]),
    m5("STN1      CODE1", [("X", "100.000 m"), ("Y", "200.000 m"), ("Z", "10.000 m")]),
    m5("", [("ih", "1.600 m")]),
    "For M5|TI Set Hz|Hz 0.0000 DMS|",
    m5("REF1      C2", [("Hz", "12.3456 DMS"), ("SD", "100.000 m")]),
    "For M5|TI other text|",
    m5("P1        C3", [("Hz", "45.3000 DMS"), ("V1", "90.0000 DMS"), ("SD", "50.000 m")]),
    m5("P2", [("X", "1.0 m"), ("Y", "2.0 m")]),
    m5("STN2", [("Hz", "1.0 DMS")], "O"),
    m5("D1", [("dm", "1 m"), ("nD", "2 m")]),
    m5("Q1", [("Om", "1 m"), ("ih", "1 m"), ("s", "1")], "x"),
    "For M5|TI NO REFLECTOR             DR|",
    "For M5|TI NORMAL REFLECTOR         PR|",
    "For M5 |T_ 20 C|P 1000 hPa|HD 10 ft|h 1 m",
]

def lines(rows, end="\r\n"):
    return (end.join(rows) + end).encode("cp1251")

def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)

def import_seeds():
    formats = [(0, "r4", R4), (1, "r5", R5), (2, "rec500", REC500), (3, "m5", M5)]
    for device, name, rows in formats:
        write("fuzz_import", name + "-file", header(device) + lines(rows))
        write("fuzz_import", name + "-lf", header(device) + lines(rows, "\n"))
        for i, row in enumerate(rows):
            write("fuzz_import", "%s-line%02d" % (name, i), header(device) + row.encode("cp1251"))
    # Layouts the cut must survive: starts below 1, lengths of 0, ends beyond the field, the
    # 32-bit limits, the standard-header option, an instrument type without a parser.
    body_rec = lines(REC500[:3])
    body_m5 = lines(M5[:6])
    write("fuzz_import", "rec500-start0", header(2, 0, 4, -2, 6) + body_rec)
    write("fuzz_import", "rec500-len0", header(2, 1, 0, 10, -1) + body_rec)
    write("fuzz_import", "rec500-beyond", header(2, 40, 43, 30, 43) + body_rec)
    write("fuzz_import", "rec500-intmax", header(2, raw=[2, INT_MAX, INT_MAX, INT_MIN, INT_MAX, 0]) + body_rec)
    write("fuzz_import", "m5-intmax", header(3, raw=[3, position(1), INT_MAX, INT_MAX_MINUS_1, INT_MAX, 0]) + body_m5)
    write("fuzz_import", "m5-intmin", header(3, raw=[3, INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0]) + body_m5)
    write("fuzz_import", "m5-standard", header(3, flags=1) + lines(M5))
    write("fuzz_import", "m5-twice", header(3, flags=0x04 | 0x08) + lines(M5))
    write("fuzz_import", "none-type", header(0xF0) + lines(R5))
    write("fuzz_import", "empty", header(1))
    write("fuzz_import", "ctrl-z", header(1) + b"For R5|X 1 m|\x1a|Y 2 m|\n")
    write("fuzz_import", "nul-cr", header(0) + b"For R4|X 1\x00 m|\rY 2 m\r\r\n\n")
    write("fuzz_import", "high-bytes", header(3) + bytes(range(0x80, 0x100)) + b"\n")
    examples = ROOT.parent / "examples"
    if examples.is_dir():
        types = {"r4": 0, "r5": 1, "rec500": 2, "m5": 3}
        for path in sorted(examples.iterdir()):
            kind = next((t for key, t in types.items() if ("." + key + ".") in path.name.lower()), None)
            if kind is not None and path.is_file():
                write("fuzz_import", "example-" + path.name, header(kind) + path.read_bytes())

def page_seeds():
    stored = [header(0), header(2), header(3, flags=1), header(2, 0, 4, -2, 6),
              header(2, raw=[2, INT_MAX, INT_MAX, INT_MIN, INT_MAX, 0]), header(0xF1)]
    texts = [
        ["1", "5", "10", "5"],
        ["+7", "-3", "0042", "5"],
        ["", "-", " 7", "7a"],
        ["2147483648", "-2147483648", "2147483647", "-2147483649"],
        ["1", "5", "5", "5"],
        ["6", "5", "1", "5", "24", "5"],
        ["-1", "1", "28", "1"],
        ["1", "27", "28", "1"],
        ["1\t", "\xa05", "\x051", "00000000000000000000000001"],
    ]
    n = 0
    for s in stored:
        for page in (0, 2, 3, 0xF0):
            for t in texts:
                if (n % 3) == 0 or page == 2:
                    body = "\n".join(t).encode("latin-1")
                    write("fuzz_settings_page", "page-%03d" % n, s + bytes([page, n % 8]) + body)
                n += 1

if __name__ == "__main__":
    for target in ("fuzz_import", "fuzz_settings_page"):
        folder = CORPUS / target
        if folder.is_dir():
            for old in folder.iterdir():
                if not old.name.startswith("found-"):
                    old.unlink()
    import_seeds()
    page_seeds()
