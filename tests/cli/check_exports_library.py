#!/usr/bin/env python3
"""elta-import without its library of the GIS exports and the plan (elta-import-exports.so): the
program links none of GDAL, PROJ and cairo, the text formats run without the library, and a format that
needs it fails with the file named, status 1 and the output left as it was. The program runs from a
copy in a scratch folder, so that the library beside the build's program is not there."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
LIBRARY = "elta-import-exports.so"
EARLIER = b"the earlier output\n"

# Formats that need the library: extra arguments and the output's name.
GIS_RUNS = (
    (["--format", "geojson", "--crs", "EPSG:25833"], "out.geojson"),
    (["--format", "gpkg", "--crs", "EPSG:25833"], "out.gpkg"),
    (["plot"], "plan.png"),
)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    build_folder = os.path.dirname(os.path.abspath(args.program))
    module = os.path.join(build_folder, "EltaImport.so")
    library = os.path.join(build_folder, LIBRARY)
    if not os.path.exists(library):
        print(f"no {library} beside the program")
        return SKIP
    failures = []

    readelf = shutil.which("readelf")
    if readelf:
        dynamic = subprocess.run([readelf, "-d", args.program], stdout=subprocess.PIPE, text=True).stdout
        for name in ("libgdal", "libproj", "libcairo"):
            if name in dynamic:
                failures.append(f"the program links {name} itself")

    with tempfile.TemporaryDirectory() as tmp:
        bin_folder = os.path.join(tmp, "bin")
        os.makedirs(bin_folder)
        program = os.path.join(bin_folder, "elta-import")
        shutil.copy2(args.program, program)
        out_folder = os.path.join(tmp, "out")
        os.makedirs(out_folder)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config"))
        example = os.path.join(os.path.abspath(args.root), "examples", "survey.r5.dat")

        def run(extra, output, cwd=tmp):
            command = [program, "--module", module, "--settings", os.path.join(tmp, "settings.ini"), "--device",
                       "r5", "--no-progress", *extra, example, "-o", os.path.join(out_folder, output)]
            return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd)

        # The text formats: the same bytes as the build's program writes with the library beside it.
        for name in ("csv", "json", "table"):
            result = run(["--format", name], "out." + name)
            reference = os.path.join(tmp, "reference." + name)
            subprocess.run([args.program, "--module", module, "--settings", os.path.join(tmp, "settings.ini"),
                            "--device", "r5", "--no-progress", "--format", name, example, "-o", reference],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)
            if result.returncode != 0:
                failures.append(f"--format {name} without the library: status {result.returncode}, "
                                f"{result.stderr.decode(errors='replace')}")
            else:
                with open(os.path.join(out_folder, "out." + name), "rb") as a, open(reference, "rb") as b:
                    if a.read() != b.read():
                        failures.append(f"--format {name} without the library writes other bytes")

        def expect_refused(extra, output, reason, cwd=tmp):
            target = os.path.join(out_folder, output)
            with open(target, "wb") as f:
                f.write(EARLIER)
            before = sorted(os.listdir(out_folder))
            result = run(extra, output, cwd)
            stderr = result.stderr.decode(errors="replace")
            what = " ".join(extra) + f" ({reason})"
            if result.returncode != 1:
                failures.append(f"{what}: status {result.returncode}, expected 1")
            if "cannot load the library of the GIS exports and the plan" not in stderr or LIBRARY not in stderr:
                failures.append(f"{what}: the message does not name the library: {stderr!r}")
            if result.stdout:
                failures.append(f"{what}: wrote to stdout: {result.stdout[:200]!r}")
            with open(target, "rb") as f:
                if f.read() != EARLIER:
                    failures.append(f"{what}: the earlier {output} was changed")
            if sorted(os.listdir(out_folder)) != before:
                failures.append(f"{what}: left {sorted(set(os.listdir(out_folder)) - set(before))}")

        for extra, output in GIS_RUNS:
            expect_refused(extra, output, "no library")

        # A copy of the library in the current folder is never taken for the program's own.
        cwd = os.path.join(tmp, "cwd")
        os.makedirs(cwd)
        shutil.copy2(library, os.path.join(cwd, LIBRARY))
        expect_refused(GIS_RUNS[0][0], GIS_RUNS[0][1], "a library in the current folder", cwd)

        # Another shared object under the library's name is refused.
        shutil.copy2(module, os.path.join(bin_folder, LIBRARY))
        expect_refused(GIS_RUNS[0][0], GIS_RUNS[0][1], "the module under the library's name")

        # With the library beside the copy, the same run writes the GeoJSON.
        shutil.copy2(library, os.path.join(bin_folder, LIBRARY))
        result = run(GIS_RUNS[0][0], GIS_RUNS[0][1])
        with open(os.path.join(out_folder, GIS_RUNS[0][1]), "rb") as f:
            if result.returncode != 0 or not f.read().startswith(b"{"):
                failures.append(f"geojson with the library beside the program: status {result.returncode}, "
                                f"{result.stderr.decode(errors='replace')}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
