#!/usr/bin/env python3
"""Imports the real recordings of ../shared/samples with no options and no settings file and checks
that each gives the records it gives with the settings it needs, also under other file names and with
its names and codes moved to other columns; and that a recording given the wrong --device gets a hint.
Skips itself when the samples are absent."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77

# path, --device, name (start, length), code (start, length), --standard-header
SAMPLES = [
    ("r4/survey-a.r4.dat", "r4", None, None, None),
    ("r5/survey-a.r5.dat", "r5", None, None, None),
    ("m5/survey-a.m5.dat", "m5", (16, 4), (20, 5), "yes"),
    ("rec500/survey-b.rec500.dat", "rec500", (17, 3), (20, 5), None),
    ("rec500/capture-c.rec500.dat", "rec500", (17, 3), (20, 5), None),
    ("m5/survey-d1.m5.dat", "m5", (17, 11), (11, 6), "yes"),
    ("m5/survey-d2.m5.dat", "m5", (17, 11), (11, 6), "yes"),
    ("m5/survey-d3.m5.dat", "m5", (17, 11), (11, 6), "yes"),
    ("m5/survey-d4.m5.dat", "m5", (17, 11), (11, 6), "yes"),
    ("m5/survey-e.m5.dat", "m5", (17, 11), (11, 6), "yes"),
]

# New places of name and code, (name start, code start), lengths as in SAMPLES: side by side, swapped,
# with blanks between them.
MOVES = {
    "rec500": [(10, 13), (22, 8), (9, 16), (24, 18)],
    "m5-a": [(1, 5), (10, 2), (6, 15), (19, 23)],
    "m5-d": [(1, 12), (7, 1), (15, 5), (12, 2)],
}


class Run:
    def __init__(self, program, tmp, args, cwd):
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "xdg"), LC_ALL="C")
        result = subprocess.run([program, "--settings", os.path.join(tmp, "none.ini"), "--no-progress",
                                 "--format", "json"] + args, cwd=cwd, env=env, capture_output=True,
                                timeout=120)
        self.args = args
        self.status = result.returncode
        self.stderr = result.stderr.decode("utf-8")
        self.document = json.loads(result.stdout.decode("utf-8")) if result.stdout else None

    def records(self):
        """The records without the file's name, which differs between copies."""
        if self.document is None:
            return []
        return [{k: v for k, v in r.items() if k != "file"} for r in self.document["records"]]


def explicit_args(device, name, code, header):
    args = ["--device", device]
    if name:
        args += ["--point-start", str(name[0]), "--point-len", str(name[1])]
    if code:
        args += ["--code-start", str(code[0]), "--code-len", str(code[1])]
    if header:
        args += ["--standard-header", header]
    return args


def place(width, pieces):
    """A text of width blanks with each (start, piece) written in, from 1."""
    chars = [" "] * width
    for start, piece in pieces:
        chars[start - 1:start - 1 + len(piece)] = piece
    return "".join(chars)


def move_text(text, width, name, code, new_name, new_code):
    """The text with the name's and code's columns (blanks kept) moved to the new starts."""
    text = text.ljust(width)
    inside = set(range(name[0] - 1, name[0] - 1 + name[1])) | set(range(code[0] - 1, code[0] - 1 + code[1]))
    if any(c != " " for i, c in enumerate(text) if i not in inside):
        raise AssertionError(f"text {text!r} holds more than name and code")
    name_cut = text[name[0] - 1:name[0] - 1 + name[1]]
    code_cut = text[code[0] - 1:code[0] - 1 + code[1]]
    return place(width, [(new_name, name_cut), (new_code, code_cut)])


def split_lines(data):
    return data.decode("latin-1").splitlines(keepends=True)


def line_end(line):
    body = line.rstrip("\r\n")
    return body, line[len(body):]


def move_rec500(data, name, code, new_name, new_code):
    out = []
    for line in split_lines(data):
        body, end = line_end(line)
        field = body[8:36].ljust(28)
        caption = field[0] != " " and re.fullmatch(r"[A-Za-z.]+", field.split()[0])
        if re.match(r" *\d+ $", body[:8]) and not caption and field.strip():
            body = body[:8] + move_text(field, 28, name, code, new_name, new_code) + body[36:]
        out.append(body + end)
    return "".join(out).encode("latin-1")


def move_m5(data, name, code, new_name, new_code, header):
    """header: "keep" moves the header's fields 21 and 22 with the code, "drop" renames them."""
    out = []
    for line in split_lines(data):
        body, end = line_end(line)
        fields = body.split("|")
        for i, field in enumerate(fields):
            if re.match(r"(PI|KR)\d? ", field):
                token, _, value = field.partition(" ")
                fields[i] = token + " " + move_text(value, 27, name, code, new_name, new_code)
            for key, number in (("21", new_code), ("22", new_code + code[1] - 1)):
                match = re.fullmatch(key + r"( +)(\d+)( *)", field)
                if match and header == "keep":
                    width = len(match.group(1)) + len(match.group(2))
                    fields[i] = key + str(number).rjust(width) + match.group(3)
                elif match:
                    fields[i] = "9" + field[1:]
        out.append("|".join(fields) + end)
    return "".join(out).encode("latin-1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    options = parser.parse_args()
    samples = os.path.normpath(os.path.join(options.root, "..", "shared", "samples"))
    if not os.path.isdir(samples):
        print(f"no samples at {samples}")
        return SKIP
    failures = []

    def expect(condition, text):
        if not condition:
            failures.append(text)

    with tempfile.TemporaryDirectory(prefix="elta-detect-") as tmp:
        def run(args):
            return Run(options.program, tmp, args, samples)

        def same_records(label, wanted, path, extra=()):
            got = run(list(extra) + [path])
            expect(got.status == 0, f"{label}: exit {got.status}\n{got.stderr}")
            expect(got.records() == wanted, f"{label}: records differ from the needed settings'\n{got.stderr}")
            return got

        for path, device, name, code, header in SAMPLES:
            wanted = run(explicit_args(device, name, code, header) + [path])
            records = wanted.records()
            expect(sum(r["kind"] != "values" for r in records) > 1, f"{path}: no records with its settings")
            plain = same_records(f"{path} with no options", records, path)
            expect("(detected)" in plain.stderr, f"{path}: summary does not say the type was detected")

            with open(os.path.join(samples, path), "rb") as f:
                data = f.read()
            # The name says nothing: another format's extension, another extension, none.
            others = [d for d in ("r4", "r5", "rec500", "m5") if d != device]
            for copy in (f"copy.{others[0]}.dat", "copy.txt", "copy"):
                target = os.path.join(tmp, copy)
                with open(target, "wb") as f:
                    f.write(data)
                same_records(f"{path} as {copy}", records, target)

            if name is None:
                continue
            group = "rec500" if device == "rec500" else ("m5-a" if name == (16, 4) else "m5-d")
            has_header = b"|21 " in data
            for new_name, new_code in MOVES[group]:
                # The header gives the code's columns; the name follows them.
                header_uses = ["drop"] if has_header else ["keep"]
                if has_header and new_name > new_code:
                    header_uses.append("keep")
                for header_use in header_uses:
                    if device == "rec500":
                        moved = move_rec500(data, name, code, new_name, new_code)
                    else:
                        moved = move_m5(data, name, code, new_name, new_code, header_use)
                    target = os.path.join(tmp, f"moved-{new_name}-{new_code}-{header_use}.dat")
                    with open(target, "wb") as f:
                        f.write(moved)
                    label = f"{path} with name at {new_name}, code at {new_code}, header {header_use}"
                    # Its own settings give its records: the same points, though a code moved off the
                    # S-mark column changes which lines count.
                    new_settings = explicit_args(device, (new_name, name[1]), (new_code, code[1]), header)
                    own = run(new_settings + [target]).records()
                    expect(len(own) > 1, f"{label}: no records with its own settings")
                    got = same_records(label, own, target)
                    source = "from the file's header" if has_header and header_use == "keep" else "from the columns"
                    expect(f"({source})" in got.stderr, f"{label}: summary does not say {source}:\n{got.stderr}")

        # The wrong instrument: every line refused, a few shown, the rest counted, a hint, status 3.
        wrong = run(["--device", "m5", "r5/survey-a.r5.dat"])
        shown = wrong.stderr.count(": line holds data in an unknown format\n")
        expect(wrong.status == 3, f"R5 as M5: exit {wrong.status}")
        expect(shown == 20 + 1, f"R5 as M5: {shown} unknown-format lines shown, not 20 and the sum")
        held = len(wrong.document["messages"]) - 20 if wrong.document else 0
        expect(f"r5/survey-a.r5.dat: ... and {held} more: line holds data in an unknown format\n" in wrong.stderr,
               f"R5 as M5: no sum of the messages held back:\n{wrong.stderr}")
        expect(re.search(r"hint: .*read as R5, not as M5: try --device r5", wrong.stderr),
               f"R5 as M5: no hint:\n{wrong.stderr}")
        # M5 without the standard header it needs.
        off = run(["--standard-header", "no", "m5/survey-d1.m5.dat"])
        expect(off.status == 3 and "try --standard-header yes" in off.stderr,
               f"M5 with the standard header off: exit {off.status}\n{off.stderr}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
