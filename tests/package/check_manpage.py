#!/usr/bin/env python3
"""Checks the manual page against the program: every option and subcommand that --help lists has an
entry on the page and the page describes none that the program lacks, the examples show what the
program really prints, and man renders the page without a warning."""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_text(program, *args):
    return subprocess.run([program, *args, "--help"], check=True, stdout=subprocess.PIPE, text=True).stdout


def help_entries(text):
    """Options and subcommands of a CLI11 --help text."""
    options, commands = set(), set()
    section = None
    for line in text.splitlines():
        if re.match(r"^\S.*:$", line):
            section = line[:-1]
            continue
        if section is None or not line.startswith("  ") or line.startswith("     "):
            continue
        entry = line.split()[0]
        if section == "Subcommands":
            commands.add(entry)
        elif entry.startswith("-"):
            options.update(OPTION.findall(entry.split(" ")[0]))
    return options, commands


def unescape(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").replace("\\(deC", "°C")


def page_sections(source):
    """Section name -> its lines, escapes resolved."""
    sections, name = {}, None
    for line in source.splitlines():
        match = re.match(r'^\.SH\s+"?([^"]*)"?', line)
        if match:
            name = match.group(1)
            sections[name] = []
        elif name is not None:
            sections[name].append(line)
    return sections


def tags(lines):
    """The tag line after each .TP, as text."""
    found = []
    for i, line in enumerate(lines[:-1]):
        if line.strip() == ".TP":
            found.append(unescape(re.sub(r"^\.\w+\s*", "", lines[i + 1])).replace('"', ""))
    return found


def examples(lines):
    """(command, expected output lines) of each .EX block that starts with '$ '."""
    found, block = [], None
    for line in lines:
        if line.startswith(".EX"):
            block = []
        elif line.startswith(".EE"):
            if block and block[0].startswith("$ "):
                found.append((block[0][2:], block[1:]))
            block = None
        elif block is not None:
            block.append(unescape(line))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    with open(args.page, encoding="utf-8") as file:
        source = file.read()
    sections = page_sections(source)
    faults = []

    options, commands = help_entries(help_text(args.program))
    for command in sorted(commands):
        sub_options, _ = help_entries(help_text(args.program, command))
        options |= sub_options
    page_options = {option for tag in tags(sections.get("OPTIONS", [])) for option in OPTION.findall(tag)}
    page_commands = {tag.split()[0] for tag in tags(sections.get("COMMANDS", [])) if tag.strip()}
    for option in sorted(options - page_options):
        faults.append(f"{option}: in --help, not under OPTIONS on the page")
    for option in sorted(page_options - options):
        faults.append(f"{option}: under OPTIONS on the page, not in --help")
    for command in sorted(commands ^ page_commands):
        where = "in --help only" if command in commands else "on the page only"
        faults.append(f"subcommand {command}: {where}")
    for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES"):
        if name not in sections:
            faults.append(f"no section {name}")

    # The examples run in a folder of their own, with the recordings of the source tree and no
    # settings file of the user.
    found = examples(sections.get("EXAMPLES", []))
    if not found:
        faults.append("no examples")
    with tempfile.TemporaryDirectory() as scratch:
        os.symlink(os.path.join(args.root, "examples"), os.path.join(scratch, "examples"))
        env = dict(os.environ, HOME=os.path.join(scratch, "home"))
        env.pop("XDG_CONFIG_HOME", None)
        # The page shows the English messages; a Russian locale of the caller would change them.
        for name in ("LC_ALL", "LC_MESSAGES", "LANG"):
            env.pop(name, None)
        for command, expected in found:
            words = shlex.split(command)
            if words[0] != "elta-import":
                faults.append(f"example runs {words[0]}")
                continue
            run = subprocess.run([args.program, *words[1:]], cwd=scratch, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
            actual = [line.rstrip("\r") for line in run.stdout.decode("utf-8").split("\n")]
            if actual and actual[-1] == "":
                actual.pop()
            if actual != expected:
                faults.append(f"example '{command}' prints:\n" + "\n".join(actual))

    man = shutil.which("man")
    if man:
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        render = subprocess.run([man, "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", args.page], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if render.returncode != 0 or render.stderr.strip():
            faults.append("man reports:\n" + render.stderr)
    else:
        print("man not found: rendering not checked")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
