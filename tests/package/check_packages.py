#!/usr/bin/env python3
"""Builds the Debian packages with cpack and checks them: their file lists, that their dependencies
name the package of every library the program and the module link, that the program unpacked from
them into a scratch root (dpkg -x) imports a recording, and that lintian finds no error."""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile


def run(args, **kwargs):
    """Standard output of a command that must succeed."""
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def package_files(deb):
    """Regular files and links of a package, as absolute paths."""
    files = set()
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        if line.startswith("d"):
            continue
        path = line.split(None, 5)[5].split(" -> ")[0]
        files.add(path[1:] if path.startswith("./") else path)
    return {"/" + path.lstrip("/") for path in files}


def owning_package(library):
    """The package whose file the dynamic loader resolves a library to."""
    for candidate in (library, os.path.realpath(library)):
        result = subprocess.run(["dpkg", "-S", candidate], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        if result.returncode == 0:
            return result.stdout.split(":")[0]
    # usrmerge: /lib/... is /usr/lib/... and the package lists one of them.
    other = library[4:] if library.startswith("/usr/") else "/usr" + library
    result = subprocess.run(["dpkg", "-S", other], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.split(":")[0] if result.returncode == 0 else None


def linked_libraries(path):
    """The files of the libraries the binary names itself (its NEEDED entries), as the loader finds them:
    what those load in turn is their own packages' business."""
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run(["readelf", "-d", path])))
    libraries = set()
    for line in run(["ldd", path]).splitlines():
        match = re.match(r"\s*(\S+) => (/\S+)", line)
        if match and match.group(1) in needed:
            libraries.add(match.group(2))
    return libraries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--cpack", default="cpack")
    args = parser.parse_args()
    faults = []
    version = args.version
    arch = run(["dpkg", "--print-architecture"]).strip()
    libdir = "/usr/" + args.libdir
    headers = {os.path.basename(path) for path in glob.glob(os.path.join(args.root, "include/elta-import/*.h"))}
    examples = {os.path.basename(path) for path in glob.glob(os.path.join(args.root, "examples/*.dat"))}
    pages = {os.path.basename(path) for pattern in ("docs/*.md", "docs/*.png")
             for path in glob.glob(os.path.join(args.root, pattern))}
    expected = {
        "elta-import": {
            "/usr/bin/elta-import",
            f"{libdir}/elta-import/EltaImport.so",
            f"{libdir}/elta-import/elta-import-exports.so",
            "/usr/share/man/man1/elta-import.1.gz",
            "/usr/share/doc/elta-import/README.md",
            "/usr/share/doc/elta-import/copyright",
            "/usr/share/doc/elta-import/LICENSE",
            "/usr/share/doc/elta-import/changelog.gz",
        } | {f"/usr/share/doc/elta-import/examples/{name}" for name in examples}
          | {f"/usr/share/doc/elta-import/docs/{name}" for name in pages},
        "elta-import-dev": {f"/usr/include/elta-import/{name}" for name in headers} | {
            f"{libdir}/cmake/EltaImport/EltaImportConfig.cmake",
            f"{libdir}/cmake/EltaImport/EltaImportConfigVersion.cmake",
            f"{libdir}/cmake/EltaImport/EltaImportTargets.cmake",
            f"{libdir}/pkgconfig/elta-import.pc",
            "/usr/share/doc/elta-import-dev/copyright",
            "/usr/share/doc/elta-import-dev/changelog.gz",
        },
    }

    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "packages")
        run([args.cpack, "--config", os.path.join(args.build, "CPackConfig.cmake"), "-G", "DEB", "-B", out])
        debs = {name: os.path.join(out, f"{name}_{version}_{arch}.deb") for name in expected}
        built = sorted(os.path.basename(path) for path in glob.glob(os.path.join(out, "*.deb")))
        if built != sorted(os.path.basename(path) for path in debs.values()):
            print(f"cpack made {built}")
            return 1

        for name, deb in debs.items():
            files = package_files(deb)
            for path in sorted(expected[name] - files):
                faults.append(f"{name}: no {path}")
            for path in sorted(files - expected[name]):
                faults.append(f"{name}: unexpected {path}")

        root = os.path.join(scratch, "root")
        for deb in debs.values():
            run(["dpkg", "-x", deb, root])

        # The licence in both packages' copyright files, named and whole, and beside the program's.
        with open(os.path.join(args.root, "LICENSE"), encoding="utf-8") as licence_file:
            licence = licence_file.read()
        if "MIT License" not in licence or "Copyright (c) 2026-2027 the elta-import authors" not in licence:
            faults.append("LICENSE: not the MIT licence of the elta-import authors")
        for path in ("/usr/share/doc/elta-import/copyright", "/usr/share/doc/elta-import-dev/copyright",
                     "/usr/share/doc/elta-import/LICENSE"):
            with open(root + path, encoding="utf-8") as installed:
                text = installed.read()
            if licence not in text or (path.endswith("copyright") and "Licence: MIT" not in text):
                faults.append(f"{path}: does not name and hold the licence")

        # Every library the unpacked program and module link directly comes from a package named in Depends.
        depends = run(["dpkg-deb", "-f", debs["elta-import"], "Depends"]).strip()
        depended = {re.split(r"[\s(:]", item.strip())[0] for item in re.split(r"[,|]", depends)}
        for binary in (f"{root}/usr/bin/elta-import", f"{root}{libdir}/elta-import/EltaImport.so",
                       f"{root}{libdir}/elta-import/elta-import-exports.so"):
            libraries = linked_libraries(binary)
            if not libraries:
                faults.append(f"{binary}: no linked library found")
            for library in sorted(libraries):
                package = owning_package(library)
                if package is None:
                    faults.append(f"{binary}: {library} belongs to no package")
                elif package not in depended:
                    faults.append(f"elta-import: Depends ({depends}) lacks {package}, for {library}")
        dev_depends = run(["dpkg-deb", "-f", debs["elta-import-dev"], "Depends"]).strip()
        if dev_depends != f"elta-import (= {version})":
            faults.append(f"elta-import-dev: Depends: {dev_depends}")

        # On the recordings the package installs, from their folder as the README and the page read them.
        program = f"{root}/usr/bin/elta-import"
        docs = f"{root}/usr/share/doc/elta-import"
        table = run([program, "--settings", os.path.join(scratch, "settings.ini"), "--device", "r5",
                     "examples/survey.r5.dat"], cwd=docs)
        with open(os.path.join(args.root, "tests/cli/cases/r5-table/stdout"), encoding="utf-8") as golden:
            if table != golden.read():
                faults.append("the unpacked elta-import prints:\n" + table)
        geojson = run([program, "--settings", os.path.join(scratch, "settings.ini"), "--device", "rec500",
                       "--format", "geojson", "--crs", "EPSG:25833", "examples/survey.rec500.dat"], cwd=docs)
        with open(os.path.join(args.root, "tests/cli/cases/geojson-rec500/stdout"), encoding="utf-8") as golden:
            if geojson != golden.read():
                faults.append("the unpacked elta-import writes the GeoJSON:\n" + geojson)

        lintian = subprocess.run(["lintian", "--allow-root", "--tag-display-limit", "0", *debs.values()],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(lintian.stdout, end="")
        errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
        if errors:
            faults.append(f"lintian: {len(errors)} error(s)")
        elif lintian.returncode not in (0, 1, 2):
            faults.append(f"lintian exited {lintian.returncode}")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        print(error)
        sys.exit(1)
