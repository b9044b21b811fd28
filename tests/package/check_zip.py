#!/usr/bin/env python3
"""Builds the zip of the Windows module with cpack and checks its file list."""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import zipfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--cpack", default="cpack")
    args = parser.parse_args()
    top = f"elta-import-{args.version}-win64"
    headers = [os.path.basename(path) for path in glob.glob(os.path.join(args.root, "include/elta-import/*.h"))]
    expected = {f"{top}/{name}" for name in ("EltaImport.dll", "README.md", "LICENSE", "copyright.txt")}
    expected |= {f"{top}/include/elta-import/{name}" for name in headers}
    expected |= {f"{top}/docs/{os.path.basename(path)}" for pattern in ("docs/*.md", "docs/*.png")
                 for path in glob.glob(os.path.join(args.root, pattern))}
    expected |= {f"{top}/{args.libdir}/cmake/EltaImport/{name}"
                 for name in ("EltaImportConfig.cmake", "EltaImportConfigVersion.cmake", "EltaImportTargets.cmake")}
    expected.add(f"{top}/{args.libdir}/pkgconfig/elta-import.pc")

    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run([args.cpack, "--config", os.path.join(args.build, "CPackConfig.cmake"), "-G", "ZIP",
                                 "-B", scratch], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            print(result.stdout)
            return 1
        path = os.path.join(scratch, f"{top}.zip")
        if not os.path.exists(path):
            print(f"cpack made {os.listdir(scratch)}")
            return 1
        with zipfile.ZipFile(path) as archive:
            names = {name for name in archive.namelist() if not name.endswith("/")}
            dll = archive.read(f"{top}/EltaImport.dll") if f"{top}/EltaImport.dll" in names else b""
    faults = [f"no {name}" for name in sorted(expected - names)]
    faults += [f"unexpected {name}" for name in sorted(names - expected)]
    if dll[:2] != b"MZ":
        faults.append("EltaImport.dll is no Windows image")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
