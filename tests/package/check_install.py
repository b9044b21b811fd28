#!/usr/bin/env python3
"""Installs the build into a scratch prefix and uses it as a user and as a host developer would: the
installed elta-import finds its module, and the example host builds against the prefix alone, once
with find_package and once with pkg-config, and imports a recording."""
import argparse
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile


def run(args, **kwargs):
    """Standard output of a command that must succeed."""
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--cxx-flags", default="")
    args = parser.parse_args()
    faults = []
    root = args.root
    recording = "examples/survey.r5.dat"

    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix")
        run([args.cmake, "--install", args.build, "--prefix", prefix])

        program = os.path.join(prefix, "bin", "elta-import")
        # The installed recordings, read from their folder as the README and the manual page do.
        docs = os.path.join(prefix, "share", "doc", "elta-import")
        for path in glob.glob(os.path.join(root, "examples", "*.dat")):
            installed = os.path.join(docs, "examples", os.path.basename(path))
            if not os.path.exists(installed) or read(installed) != read(path):
                faults.append(f"{installed}: not installed as {path}")
        version = run([program, "--version"]).strip()
        if version != f"elta-import {args.version}":
            faults.append(f"--version prints {version!r}")
        table = run([program, "--settings", os.path.join(scratch, "settings.ini"), "--device", "r5", recording],
                    cwd=docs)
        if table != read(os.path.join(root, "tests/cli/cases/r5-table/stdout")):
            faults.append("the installed elta-import prints:\n" + table)
        # GeoJSON comes from the library of the GIS exports, which the program finds in the plug-in folder.
        geojson = run([program, "--settings", os.path.join(scratch, "settings.ini"), "--device", "rec500",
                       "--format", "geojson", "--crs", "EPSG:25833", "examples/survey.rec500.dat"], cwd=docs)
        if geojson != read(os.path.join(root, "tests/cli/cases/geojson-rec500/stdout")):
            faults.append("the installed elta-import writes the GeoJSON:\n" + geojson)
        with gzip.open(os.path.join(prefix, "share/man/man1/elta-import.1.gz"), "rt", encoding="utf-8") as page:
            if page.read() != read(os.path.join(root, "docs/elta-import.1")):
                faults.append("the installed manual page differs from docs/elta-import.1")

        expected = read(os.path.join(root, "tests/package/example-host-r5.txt"))
        flags = args.cxx_flags.split()

        # find_package: nothing but the prefix to look in.
        host_build = os.path.join(scratch, "host")
        run([args.cmake, "-S", os.path.join(root, "examples/host"), "-B", host_build, "-G", args.generator,
             "-DCMAKE_BUILD_TYPE=Release",
             f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_CXX_FLAGS={' '.join(flags)}",
             f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
             "-DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF"])
        with open(os.path.join(host_build, "CMakeCache.txt"), encoding="utf-8") as cache:
            found = [line.split("=", 1)[1].strip() for line in cache if line.startswith("EltaImport_DIR:")]
        if found != [os.path.join(prefix, args.libdir, "cmake/EltaImport")]:
            faults.append(f"find_package found EltaImport in {found}")
        run([args.cmake, "--build", host_build])
        output = run([os.path.join(host_build, "elta-host-example"), "--device", "r5", recording], cwd=root)
        if output != expected:
            faults.append("the example host built with find_package prints:\n" + output)

        # pkg-config: the compiler flags and the module's path from the .pc file.
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, args.libdir, "pkgconfig"))
        cflags = run(["pkg-config", "--cflags", "elta-import"], env=env).split()
        module = run(["pkg-config", "--variable=module", "elta-import"], env=env).strip()
        if os.path.realpath(module) != os.path.realpath(os.path.join(prefix, args.libdir, "elta-import/EltaImport.so")):
            faults.append(f"pkg-config gives the module {module}")
        pc_host = os.path.join(scratch, "pc-host")
        run([args.cxx, "-std=c++17", *flags, *cflags, os.path.join(root, "examples/host/main.cpp"), "-o", pc_host,
             "-ldl"])
        output = run([pc_host, "--module", module, "--device", "r5", recording], cwd=root)
        if output != expected:
            faults.append("the example host built with pkg-config prints:\n" + output)

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        print(error)
        sys.exit(1)
