#!/usr/bin/env python3
"""What a run leaves behind: an earlier output file survives byte for byte every run that does not end
with status 0 (an output that is an input, a file that cannot be read or needs a hint, SIGINT, SIGTERM,
SIGHUP, a file-size limit, a standard error that cannot be written), no new one is made then, and no
temporary or journal file stays; a signal after the output was replaced ends with status 0; file names
that are not UTF-8 and "-" for standard input are read."""
import argparse
import fcntl
import json
import os
import pty
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time

FORMATS = ("csv", "json", "table")
# Every output format, with the options it needs.
EXPORTS = {"csv": [], "json": [], "table": [], "points": [], "dxf": [], "landxml": [], "gpkg": ["--crs", "EPSG:32633"],
           "geojson": ["--crs", "EPSG:32633"]}
EARLIER = b"the earlier output\n"
CLEAR = b"\r\x1b[K"


class Checks:
    def __init__(self, options, tmp):
        self.program = options.program
        self.root = options.root
        self.tmp = tmp
        self.failures = []
        self.settings = os.path.join(tmp, "settings.ini")
        self.example = os.path.join(os.path.abspath(options.root), "examples", "survey.r5.dat")
        self.long = os.path.join(tmp, "long.r5.dat")
        with open(self.long, "w") as f:
            for i in range(600000):
                f.write(f"For R5|Adr {i:06}|KR FS {i % 10000:4}|SD 12.345 m|Hz 123.4530 DMS|V1 91.0530 DMS|\n")
        # Coordinate points, for the exports: in UTM numbers of zone 33.
        self.points = os.path.join(tmp, "points.r5.dat")
        with open(self.points, "w") as f:
            for i in range(100000):
                f.write(f"For R5|Adr {i:06}|KR PT {i}|X {5012345 + i * 0.013:.3f} m|Y {500000 + i * 0.007:.3f} m|"
                        f"Z {150 + i % 100 * 0.01:.2f} m|\n")
        self.empty = os.path.join(tmp, "empty.dat")
        open(self.empty, "w").close()

    def command(self, args):
        return [self.program, "--settings", self.settings, "--device", "r5", "--no-progress"] + args

    def env(self):
        scratch = os.path.join(self.tmp, "scratch")
        os.makedirs(scratch, exist_ok=True)
        return dict(os.environ, TMPDIR=scratch, LC_ALL="C")

    def run(self, args, **kwargs):
        return subprocess.run(self.command(args), cwd=self.root, env=self.env(), capture_output=True,
                              timeout=120, **kwargs)

    def fail(self, case, text):
        self.failures.append(f"{case}: {text}")

    def folder(self, name):
        """A fresh folder holding only an earlier output file."""
        folder = os.path.join(self.tmp, name)
        os.makedirs(folder)
        with open(os.path.join(folder, "out"), "wb") as f:
            f.write(EARLIER)
        return folder

    def expect_untouched(self, case, folder):
        with open(os.path.join(folder, "out"), "rb") as f:
            if f.read() != EARLIER:
                self.fail(case, "the earlier output was changed")
        left = sorted(os.listdir(folder))
        if left != ["out"]:
            self.fail(case, f"files left in the output's folder: {left}")
        scratch = os.listdir(os.path.join(self.tmp, "scratch"))
        if scratch:
            self.fail(case, f"temporary files left: {scratch}")

    def output_is_input(self):
        folder = self.folder("same")
        out = os.path.join(folder, "out")
        link = os.path.join(self.tmp, "link")
        os.symlink(out, link)
        hard = os.path.join(self.tmp, "hard")
        os.link(out, hard)
        for name, args in (("same name", ["-o", out, out]),
                           ("through a symbolic link", ["-o", link, self.example, out]),
                           ("hard link", ["-o", hard, self.example, out])):
            result = self.run(args)
            case = f"output is an input ({name})"
            if result.returncode != 2 or b"the output is the input file" not in result.stderr:
                self.fail(case, f"exit {result.returncode}: {result.stderr!r}")
            if result.stdout:
                self.fail(case, "something was written")
            self.expect_untouched(case, folder)
        case = "output is an input (standard output appends to it)"
        with open(out, "ab") as appended:
            result = subprocess.run(self.command([out]), cwd=self.root, env=self.env(), stdout=appended,
                                    stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 2 or b"stdout: the output is the input file" not in result.stderr:
            self.fail(case, f"exit {result.returncode}: {result.stderr!r}")
        self.expect_untouched(case, folder)

    def stop_signals(self):
        for format_name in FORMATS:
            for stop, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
                case = f"{stop.name} during a {format_name} run"
                folder = self.folder(f"{stop.name}-{format_name}")
                process = self.start_long_run(folder, format_name, signal.SIG_DFL)
                if not self.wait_for_temporary(folder, process):
                    self.fail(case, "the run ended before it could be stopped")
                    continue
                process.send_signal(stop)
                _, stderr = process.communicate(timeout=60)
                if process.returncode != status:
                    self.fail(case, f"exit {process.returncode}, expected {status}: {stderr!r}")
                self.expect_untouched(case, folder)

    def start_long_run(self, folder, format_name, hang_up):
        """A run of the long recording into folder/out, with SIGHUP handled as hang_up says when it starts
        (the test's own may have been ignored by whoever started it)."""
        return subprocess.Popen(self.command(["-f", format_name, "-o", os.path.join(folder, "out"), self.long]),
                                cwd=self.root, env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                preexec_fn=lambda: signal.signal(signal.SIGHUP, hang_up))

    def hang_up_ignored(self):
        """Started with SIGHUP ignored (nohup), the run outlives a closed terminal and writes its output."""
        case = "SIGHUP ignored at the start"
        folder = self.folder("SIGHUP-ignored")
        process = self.start_long_run(folder, "csv", signal.SIG_IGN)
        if not self.wait_for_temporary(folder, process):
            self.fail(case, "the run ended before the signal could be sent")
            return
        process.send_signal(signal.SIGHUP)
        _, stderr = process.communicate(timeout=120)
        if process.returncode != 0:
            self.fail(case, f"exit {process.returncode}, expected 0: {stderr!r}")
        with open(os.path.join(folder, "out"), "rb") as f:
            if not f.read().startswith(b"file"):
                self.fail(case, "the output was not written")

    def broken_pipes(self):
        """A reader that goes away ends the run as SIGPIPE does, and its temporary files go with it."""
        folder = self.folder("pipe")
        for case, args, closed in (("stdout closed by its reader", ["-f", "csv", "-"], "stdout"),
                                   ("stderr closed by its reader",
                                    ["-f", "csv", "-o", os.path.join(folder, "out"), "-"], "stderr")):
            with open(self.long, "rb") as recording:
                process = subprocess.Popen(self.command(args), cwd=self.root, env=self.env(), stdin=recording,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if closed == "stdout":
                process.stdout.read(100)
                process.stdout.close()
                process.stderr.read()
            else:
                process.stderr.close()
                process.stdout.read()
            process.wait(timeout=120)
            if process.returncode != -signal.SIGPIPE:
                self.fail(case, f"exit {process.returncode}")
            self.expect_untouched(case, folder)

    def wait_for_temporary(self, folder, process):
        """Waits until the run writes beside the output, then a little into the import."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and process.poll() is None:
            if len(os.listdir(folder)) > 1:
                time.sleep(0.05)
                return process.poll() is None
            time.sleep(0.005)
        return False

    def interrupt_on_terminal(self):
        """The bar is taken off the terminal before the program ends on SIGINT."""
        case = "SIGINT with the progress bar on a terminal"
        folder = self.folder("bar")
        master, slave = pty.openpty()
        process = subprocess.Popen([self.program, "--settings", self.settings, "--device", "r5", "-f", "csv",
                                    "-o", os.path.join(folder, "out"), self.long],
                                   cwd=self.root, env=self.env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        output = b""
        while b"%" not in output and process.poll() is None:
            ready, _, _ = select.select([master], [], [], 1.0)
            if ready:
                output += os.read(master, 65536)
        process.send_signal(signal.SIGINT)
        while True:
            ready, _, _ = select.select([master], [], [], 1.0)
            if not ready and process.poll() is not None:
                break
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        process.wait()
        os.close(master)
        if process.returncode != 130:
            self.fail(case, f"exit {process.returncode}")
        last = output.rfind(b"elta-import: interrupted")
        if b"%" not in output or last < 0 or not output[:last].endswith(CLEAR):
            self.fail(case, f"the bar was not cleared: {output[-200:]!r}")
        self.expect_untouched(case, folder)

    def file_size_limit(self):
        limit = 64 * 1024

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        for format_name, options in EXPORTS.items():
            case = f"{format_name} over a file-size limit"
            folder = self.folder(f"limit-{format_name}")
            recording = self.long if format_name in FORMATS else self.points
            result = self.run(["-f", format_name, "-o", os.path.join(folder, "out")] + options + [recording],
                              preexec_fn=limited)
            # SQLite says only that its write failed.
            cause = b"disk I/O error" if format_name == "gpkg" else b"File too large"
            if result.returncode != 1 or cause not in result.stderr:
                self.fail(case, f"exit {result.returncode}: {result.stderr!r}")
            if b"is unchanged" not in result.stderr:
                self.fail(case, f"no word that the output is unchanged: {result.stderr!r}")
            self.expect_untouched(case, folder)

    def failed_runs(self):
        """A run that ends with 1 or 3 keeps an earlier output and makes none where there was none."""
        missing = os.path.join(self.tmp, "missing.r5.dat")
        for format_name, options in EXPORTS.items():
            for name, inputs, status in (("a missing file", [self.example, missing], 1),
                                         ("a file that needs a hint", [self.empty], 3)):
                case = f"{format_name} with {name}"
                folder = self.folder(f"failed-{format_name}-{status}")
                out = os.path.join(folder, "out")
                result = self.run(["-f", format_name, "-o", out] + options + inputs)
                if result.returncode != status or b"out is unchanged" not in result.stderr:
                    self.fail(case, f"exit {result.returncode}: {result.stderr!r}")
                self.expect_untouched(case, folder)
                os.remove(out)
                result = self.run(["-f", format_name, "-o", out] + options + inputs)
                if result.returncode != status or b"out was not written" not in result.stderr:
                    self.fail(case + ", no earlier output", f"exit {result.returncode}: {result.stderr!r}")
                if os.listdir(folder):
                    self.fail(case + ", no earlier output", f"files made: {os.listdir(folder)}")

    def unwritable_stderr(self):
        """A standard error that cannot be written ends the run with status 1 and keeps the output."""
        for case, args in (("stderr on a full disk", [self.example]),
                           ("stderr on a full disk, with -o", ["-o", None, self.example]),
                           ("stderr on a full disk, usage error", ["--no-such-option"])):
            folder = self.folder("full-stderr-" + str(len(args)) + case[-5:])
            args = [os.path.join(folder, "out") if arg is None else arg for arg in args]
            with open("/dev/full", "wb") as full:
                result = subprocess.run(self.command(args), cwd=self.root, env=self.env(), stdout=subprocess.DEVNULL,
                                        stderr=full, timeout=60)
            if result.returncode != 1:
                self.fail(case, f"exit {result.returncode}, expected 1")
            self.expect_untouched(case, folder)

    def journal(self):
        """A GeoPackage stopped while GDAL writes it leaves no journal of SQLite beside the output."""
        case = "SIGINT while a GeoPackage is written"
        folder = self.folder("journal")
        process = subprocess.Popen(self.command(["-f", "gpkg", "-o", os.path.join(folder, "out"), self.points]),
                                   cwd=self.root, env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # GDAL makes the temporary file anew: its new inode says that the database is being written.
        first = None
        deadline = time.monotonic() + 60
        writing = False
        while time.monotonic() < deadline and process.poll() is None and not writing:
            for entry in os.scandir(folder):
                if entry.name == "out":
                    continue
                if entry.name.endswith("-journal") or (first is not None and entry.inode() != first):
                    writing = True
                first = entry.inode() if first is None else first
            time.sleep(0.001)
        if not writing:
            self.fail(case, "the run ended before GDAL wrote")
            process.communicate(timeout=60)
            return
        # Held where it was seen writing, however fast it writes: the SIGINT comes as it goes on.
        process.send_signal(signal.SIGSTOP)
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGCONT)
        _, stderr = process.communicate(timeout=60)
        if process.returncode != 130:
            self.fail(case, f"exit {process.returncode}: {stderr!r}")
        self.expect_untouched(case, folder)

    def signal_after_commit(self):
        """A signal that comes once the output has replaced the earlier one ends the run with status 0.

        The run is held right after the rename: standard error is a pipe of one page, filled beforehand
        so that the file's own line just fits, so the totals line waits until the signal has come."""
        case = "SIGINT after the output was replaced"
        folder = self.folder("after-commit")
        out = os.path.join(folder, "out")
        args = ["-f", "dxf", "-o", out, self.points]
        line = self.run(args).stderr.split(b"\n")[0] + b"\n"
        with open(out, "wb") as f:
            f.write(EARLIER)
        read_end, write_end = os.pipe()
        page = fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        os.write(write_end, b"x" * (page - len(line)))
        process = subprocess.Popen(self.command(args), cwd=self.root, env=self.env(), stdout=subprocess.DEVNULL,
                                   stderr=write_end)
        os.close(write_end)
        deadline = time.monotonic() + 60
        replaced = False
        while time.monotonic() < deadline and process.poll() is None and not replaced:
            with open(out, "rb") as f:
                replaced = f.read(len(EARLIER)) != EARLIER
            time.sleep(0.002)
        time.sleep(0.2)
        held = process.poll() is None
        process.send_signal(signal.SIGINT)
        stderr = b""
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            stderr += chunk
        os.close(read_end)
        process.wait(timeout=60)
        if not replaced or not held:
            self.fail(case, f"the run was not held after the rename (exit {process.returncode}): {stderr[-300:]!r}")
        elif process.returncode != 0 or b"interrupted after the output was written" not in stderr:
            self.fail(case, f"exit {process.returncode}: {stderr[-300:]!r}")
        with open(out, "rb") as f:
            if f.read(len(EARLIER)) == EARLIER:
                self.fail(case, "the output was not replaced")
    def replacement(self):
        """A run that ends well replaces the file and keeps its permissions; a device is written to."""
        folder = self.folder("replace")
        out = os.path.join(folder, "out")
        os.chmod(out, 0o640)
        owner = (4321, 4321) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        os.chown(out, *owner)
        os.symlink("out", os.path.join(folder, "link"))
        result = self.run(["-f", "csv", "-o", os.path.join(folder, "link"), self.example])
        expected = self.run(["-f", "csv", self.example]).stdout
        with open(out, "rb") as f:
            written = f.read()
        if result.returncode != 0 or written != expected:
            self.fail("replacing through a link", f"exit {result.returncode}, {len(written)} bytes written")
        if not os.path.islink(os.path.join(folder, "link")):
            self.fail("replacing through a link", "the link was replaced")
        if os.stat(out).st_mode & 0o777 != 0o640 or (os.stat(out).st_uid, os.stat(out).st_gid) != owner:
            self.fail("replacing", f"mode {oct(os.stat(out).st_mode)}, owner {os.stat(out).st_uid}")
        if sorted(os.listdir(folder)) != ["link", "out"]:
            self.fail("replacing", f"files in the folder: {os.listdir(folder)}")
        case = "-o /dev/stdout appended to by the shell"
        appended = os.path.join(folder, "appended")
        with open(appended, "wb") as f:
            f.write(EARLIER)
        with open(appended, "ab") as f:
            result = subprocess.run(self.command(["-f", "csv", "-o", "/dev/stdout", self.example]), cwd=self.root,
                                    env=self.env(), stdout=f, stderr=subprocess.PIPE, timeout=60)
        with open(appended, "rb") as f:
            written = f.read()
        if result.returncode != 0 or written != EARLIER + expected:
            self.fail(case, f"exit {result.returncode}: {written[:100]!r} {result.stderr!r}")
        os.remove(appended)
        result = self.run(["-f", "json", "-o", os.devnull, self.example])
        if result.returncode != 0 or not os.path.exists(os.devnull) or os.path.isfile(os.devnull):
            self.fail("writing to a device", f"exit {result.returncode}: {result.stderr!r}")

    def names(self):
        reference = self.run(["-f", "csv", self.example]).stdout.decode()
        rows = [row.split(",", 1)[1] for row in reference.split("\r\n")[1:] if row]
        with open(self.example, "rb") as f:
            recording = f.read()
        # Valid UTF-8, a Latin-1 byte, a byte never in UTF-8, an overlong form and an encoded surrogate.
        name = os.path.join(self.tmp, "caf\xe9").encode() + b"\xe9 \xff\xc0\xaf\xed\xa0\x80.r5.dat"
        with open(name, "wb") as f:
            f.write(recording)
        result = self.run([b"-f", b"csv", name])
        lines = result.stdout.split(b"\r\n")[1:-1]
        if result.returncode != 0 or len(lines) != len(rows) or not all(
                line.startswith(name + b",") and line[len(name) + 1:].decode() == row
                for line, row in zip(lines, rows)):
            self.fail("a name that is not UTF-8", f"exit {result.returncode}: {result.stdout[:300]!r} "
                      f"{result.stderr!r}")
        # The file's line shows the name as given, byte for byte.
        if not result.stderr.startswith(name + b": R5 ") or b"\nelta-import: 1 of 1 file read" not in result.stderr:
            self.fail("a name that is not UTF-8", f"stderr {result.stderr!r}")
        document = json.loads(self.run([b"-f", b"json", name]).stdout.decode("utf-8"))
        if document["files"][0]["name"] != os.fsdecode(name).encode("utf-8", "surrogateescape").decode(
                "utf-8", "replace") or len(document["records"]) != len(rows):
            self.fail("a name that is not UTF-8 in JSON", repr(document["files"]))

        result = self.run(["-f", "csv", "-", self.example, "-"], input=recording)
        lines = [line for line in result.stdout.decode().split("\r\n")[1:] if line]
        wanted = ["-," + row for row in rows] + [self.example + "," + row for row in rows] + \
            ["-," + row for row in rows]
        if result.returncode != 0 or lines != wanted:
            self.fail("standard input as -", f"exit {result.returncode}: {result.stdout[:300]!r} "
                      f"{result.stderr!r}")
        if os.listdir(os.path.join(self.tmp, "scratch")):
            self.fail("standard input as -", "its copy was left behind")

        folder = os.path.join(self.tmp, "dash")
        os.makedirs(folder)
        result = subprocess.run(self.command(["-f", "csv", "-o", "-", self.example]), cwd=folder, env=self.env(),
                                capture_output=True, timeout=60)
        if result.returncode != 0 or result.stdout != reference.encode() or os.listdir(folder):
            self.fail("-o - as standard output", f"exit {result.returncode}, files {os.listdir(folder)}")


    def streams(self):
        """Recordings read through a pipe's name, and GeoJSON through the output's own stream."""
        plain = [self.program, "--settings", self.settings, "--no-progress", "-f", "csv"]
        expected = subprocess.run(plain + [self.example], cwd=self.root, env=self.env(), capture_output=True,
                                  timeout=60).stdout.split(b"\r\n")[1:]
        fifo = os.path.join(self.tmp, "recording.fifo")
        os.mkfifo(fifo)
        process = subprocess.Popen(plain + [fifo], cwd=self.root, env=self.env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        with open(fifo, "wb") as f, open(self.example, "rb") as recording:
            f.write(recording.read())
        try:
            stdout, stderr = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            # A second open of the pipe waits for a writer that never comes.
            process.kill()
            stdout, stderr = process.communicate()
        rows = [row.split(b",", 1)[1] for row in stdout.split(b"\r\n")[1:] if row]
        if process.returncode != 0 or not rows or rows != [row.split(b",", 1)[1] for row in expected if row]:
            self.fail("a recording through a named pipe", f"exit {process.returncode}: {stderr!r}")
        if os.listdir(os.path.join(self.tmp, "scratch")):
            self.fail("a recording through a named pipe", "its copy was left behind")

        geojson = ["-f", "geojson", "--crs", "EPSG:32633", self.example]
        with open("/dev/full", "wb") as full:
            result = subprocess.run(self.command(geojson), cwd=self.root, env=self.env(), stdout=full,
                                    stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 1 or b"No space left on device" not in result.stderr:
            self.fail("GeoJSON to a full standard output", f"exit {result.returncode}: {result.stderr!r}")
        out = os.path.join(self.tmp, "out.geojson")
        self.run(["-o", out] + geojson)
        with open(out, "rb") as f:
            written = f.read()
        for case, args in (("GeoJSON to standard output", geojson),
                           ("GeoJSON to a device", ["-o", "/dev/stdout"] + geojson)):
            result = self.run(args)
            if result.returncode != 0 or not written or result.stdout != written:
                self.fail(case, f"exit {result.returncode}, {len(result.stdout)} bytes: {result.stderr!r}")

    def permissions(self):
        """The cause of what cannot be read or written; root may read and write everything."""
        if os.geteuid() == 0:
            print("permissions: skipped, root may read and write every file")
            return
        folder = self.folder("locked")
        locked = os.path.join(self.tmp, "locked.r5.dat")
        with open(locked, "w") as f:
            f.write("For R5|X 1 m\n")
        os.chmod(locked, 0)
        os.chmod(os.path.join(folder, "out"), 0o444)
        for case, args, status, text in (
                ("an unreadable recording", ["-f", "json", locked], 1, b"cannot be opened: Permission denied"),
                ("a read-only output", ["-o", os.path.join(folder, "out"), self.example], 1,
                 b"cannot write: Permission denied"),
                ("unreadable settings", ["--settings", locked, self.example], 2,
                 b"cannot read the settings: Permission denied")):
            command = [self.program, "--no-progress"] + args if args[0] == "--settings" else self.command(args)
            result = subprocess.run(command, cwd=self.root, env=self.env(), capture_output=True, timeout=60)
            if result.returncode != status or text not in result.stderr:
                self.fail(case, f"exit {result.returncode}: {result.stderr!r}")
            if case == "an unreadable recording" and b"Permission denied" not in result.stdout:
                self.fail(case, "the file's error in JSON does not say why")
        os.chmod(os.path.join(folder, "out"), 0o644)
        self.expect_untouched("a read-only output", folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="elta-output-") as tmp:
        checks = Checks(options, tmp)
        checks.output_is_input()
        checks.stop_signals()
        checks.hang_up_ignored()
        checks.interrupt_on_terminal()
        checks.broken_pipes()
        checks.file_size_limit()
        checks.failed_runs()
        checks.unwritable_stderr()
        checks.journal()
        checks.signal_after_commit()
        checks.replacement()
        checks.names()
        checks.streams()
        checks.permissions()
    for failure in checks.failures:
        print(failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
