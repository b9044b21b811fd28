#!/usr/bin/env python3
"""Runs one golden case of elta-import and compares what it printed with the case's files.

A case is a folder under tests/cli/cases/:
  args              arguments, one a line; {tmp} is the case's scratch folder
  stdout            expected standard output (or stdout.json: compared as parsed JSON)
  stderr            expected standard error (default: empty)
  status            expected exit status (default: 0)
  env               environment for the run, KEY=VALUE a line; an empty VALUE unsets KEY
  settings.ini      copied to {tmp}/settings.ini before the run
  settings.expected expected {tmp}/settings.ini after the run ("settings.absent": no file)
  pending           the case waits for a part of the module; the text says which
  runs              instead of the files above, a table of runs that print nothing on stdout: blocks
                    apart by a blank line, each "$ ARGS" (shell words), the expected stderr lines
                    and "status N"; lines starting with "#" are notes
The program runs in the repository root with XDG_CONFIG_HOME inside {tmp}, so it never touches the
user's own settings. --update writes the actual output into the case instead of comparing.
"""
import argparse
import difflib
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def diff(name, expected, actual):
    lines = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True), "expected " + name,
                                 "actual " + name)
    return "".join(lines)


def check_json_document(document):
    """The parts of the document that must agree with each other."""
    problems = []
    for key in ("module", "units", "files", "records", "messages"):
        if key not in document:
            problems.append(f"no {key!r} in the JSON document")
    if problems:
        return problems
    names = [f["name"] for f in document["files"]]
    for f in document["files"]:
        records = sum(1 for r in document["records"] if r["file"] == f["name"])
        messages = sum(1 for m in document["messages"] if m["file"] == f["name"])
        if names.count(f["name"]) == 1 and (records != f["records"] or messages != f["messages"]):
            problems.append(f"counts of {f['name']} disagree with its records and messages")
    for record in document["records"]:
        if record["kind"] not in ("station", "point", "observation", "values"):
            problems.append(f"unknown kind {record['kind']!r}")
        for key, value in record.items():
            if key not in ("file", "line", "kind", "name", "code", "no_vertical_angle") and not isinstance(
                    value, (int, float)):
                problems.append(f"{key} of a record is not a number: {value!r}")
        if "v" in record and record.get("no_vertical_angle"):
            problems.append("a record has a vertical angle and none")
    return problems


def parse_runs(text):
    """The blocks of a runs table: (notes, args, stderr, status)."""
    blocks = []
    for block in text.strip("\n").split("\n\n"):
        lines = block.split("\n")
        notes = [line for line in lines if line.startswith("#")]
        lines = [line for line in lines if not line.startswith("#")]
        if not lines or not lines[0].startswith("$ ") or not lines[-1].startswith("status "):
            raise ValueError(f"a block of runs is not '$ ARGS', stderr lines, 'status N': {block!r}")
        blocks.append((notes, shlex.split(lines[0][2:]), "".join(line + "\n" for line in lines[1:-1]),
                       int(lines[-1].split()[1])))
    return blocks


def format_runs(blocks):
    return "\n".join("".join(line + "\n" for line in notes) + "$ " + shlex.join(args) + "\n" + stderr +
                     f"status {status}\n" for notes, args, stderr, status in blocks)


def run_table(options, case, env, tmp):
    path = os.path.join(case, "runs")
    blocks = parse_runs(read(path))
    failures = []
    actual = []
    for notes, args, stderr, status in blocks:
        result = subprocess.run([options.program] + [arg.replace("{tmp}", tmp) for arg in args], cwd=options.root,
                                env=env, capture_output=True, timeout=120)
        got = result.stderr.decode("utf-8").replace(tmp, "{tmp}")
        actual.append((notes, args, got, result.returncode))
        if got != stderr or result.returncode != status:
            failures.append(f"$ {shlex.join(args)}\n" + diff("stderr", stderr, got) +
                            (f"exit status {result.returncode}, expected {status}\n"
                             if result.returncode != status else ""))
        if result.stdout:
            failures.append(f"$ {shlex.join(args)}\nprinted on stdout: {result.stdout[:200]!r}")
    if options.update:
        write(path, format_runs(actual))
        return []
    if os.path.exists(os.path.join(case, "settings.absent")) and os.path.exists(
            os.path.join(tmp, "xdg", "elta-import", "settings.ini")):
        failures.append("a settings file was written")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--update", action="store_true")
    options = parser.parse_args()
    case = options.case

    pending = read(os.path.join(case, "pending"))
    if pending is not None and not options.update:
        print("pending:", pending.strip())
        return SKIP

    with tempfile.TemporaryDirectory(prefix="elta-cli-") as tmp:
        initial = os.path.join(case, "settings.ini")
        if os.path.exists(initial):
            shutil.copyfile(initial, os.path.join(tmp, "settings.ini"))
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "xdg"), LC_ALL="C", SOURCE_DATE_EPOCH="1767225600")
        for line in read(os.path.join(case, "env"), "").splitlines():
            key, _, value = line.partition("=")
            if value:
                env[key] = value
            else:
                env.pop(key, None)
        if os.path.exists(os.path.join(case, "runs")):
            failures = run_table(options, case, env, tmp)
            for failure in failures:
                print(failure)
            return 1 if failures else 0
        args = [line.replace("{tmp}", tmp) for line in read(os.path.join(case, "args"), "").splitlines()]
        result = subprocess.run([options.program] + args, cwd=options.root, env=env, capture_output=True,
                                timeout=120)
        stdout = result.stdout.decode("utf-8").replace(tmp, "{tmp}")
        stderr = result.stderr.decode("utf-8").replace(tmp, "{tmp}")
        settings_after = read(os.path.join(tmp, "settings.ini"))

        if options.update:
            json_expected = os.path.exists(os.path.join(case, "stdout.json"))
            write(os.path.join(case, "stdout.json" if json_expected else "stdout"), stdout)
            write(os.path.join(case, "stderr"), stderr)
            write(os.path.join(case, "status"), f"{result.returncode}\n")
            if os.path.exists(os.path.join(case, "settings.expected")) and settings_after is not None:
                write(os.path.join(case, "settings.expected"), settings_after)
            return 0

        failures = []
        expected_json = read(os.path.join(case, "stdout.json"))
        if expected_json is not None:
            try:
                actual_document = json.loads(stdout)
            except ValueError as error:
                failures.append(f"stdout is not JSON: {error}\n{stdout}")
            else:
                failures += check_json_document(actual_document)
                if actual_document != json.loads(expected_json):
                    failures.append(diff("stdout.json", expected_json, stdout))
        elif stdout != read(os.path.join(case, "stdout"), ""):
            failures.append(diff("stdout", read(os.path.join(case, "stdout"), ""), stdout))
        if stderr != read(os.path.join(case, "stderr"), ""):
            failures.append(diff("stderr", read(os.path.join(case, "stderr"), ""), stderr))
        status = int(read(os.path.join(case, "status"), "0").strip())
        if result.returncode != status:
            failures.append(f"exit status {result.returncode}, expected {status}")
        expected_settings = read(os.path.join(case, "settings.expected"))
        if expected_settings is not None and settings_after != expected_settings:
            failures.append(diff("settings.ini", expected_settings, settings_after or ""))
        if os.path.exists(os.path.join(case, "settings.absent")) and settings_after is not None:
            failures.append("a settings file was written")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
