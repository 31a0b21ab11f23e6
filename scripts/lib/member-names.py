#!/usr/bin/env python3
"""Fails when a name in the given folders breaks the member-naming rule.

    member-names.py [--root DIR] [--build DIR] [--jobs N] FOLDER...

Runs clang-tidy with the rule of the top .clang-tidy (and only that file) over every source of
the folders that the build compiles (its compile_commands.json), and over
the headers of the same folders that those sources include. Headers of
other folders are not looked at, so a folder joins the check on its own.
Prints each finding once and exits with 1 when there is one.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

from checked_folders import checked_folders

FINDING = re.compile(r"^([^ :][^:]*):(\d+):(\d+): (?:warning|error): (.*)$")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.getcwd(), help="top of the tree (default: here)")
    parser.add_argument("--build", default="build", help="build folder, relative to the top")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("folders", nargs="+", help="folders to check, relative to the top")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    build = os.path.join(root, args.build)

    tidy = shutil.which("clang-tidy-14") or shutil.which("clang-tidy")
    if not tidy:
        print("member-names: clang-tidy is missing (Debian package clang-tidy)", file=sys.stderr)
        return 2
    database = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database):
        print(f"member-names: {database} is missing; configure the build first", file=sys.stderr)
        return 2

    config = os.path.join(root, ".clang-tidy")
    if not os.path.isfile(config):
        print(f"member-names: {config} is missing", file=sys.stderr)
        return 2

    folders = checked_folders(root, args.folders, "member-names")
    if folders is None:
        return 2

    def inside(path):
        relative = os.path.relpath(path, root)
        return any(relative == f or relative.startswith(f + os.sep) for f in folders)

    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    # clang names a file as its compile command does, so relative to the
    # command's folder
    directories = {os.path.normpath(os.path.join(e["directory"], e["file"])): e["directory"]
                   for e in entries}
    sources = sorted(s for s in directories if inside(s))
    if not sources:
        print("member-names: the build compiles no source of " + " ".join(folders),
              file=sys.stderr)
        return 2

    header_filter = "^(" + re.escape(root + os.sep) + ")?(" + "|".join(
        re.escape(f + os.sep) for f in folders) + ")"

    def run(source):
        done = subprocess.run(
            [tidy, "-p", build, "--quiet", "--config-file=" + config,
             "--header-filter=" + header_filter, source],
            cwd=root, capture_output=True, text=True)
        return source, done

    findings = {}
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for source, done in pool.map(run, sources):
            reported = False
            for line in done.stdout.splitlines():
                m = FINDING.match(line)
                if not m:
                    continue
                reported = True
                if "readability-identifier-naming" in m.group(4):
                    path = os.path.relpath(
                        os.path.join(directories[source], m.group(1)), root)
                    findings[(path, int(m.group(2)), int(m.group(3)))] = m.group(4)
                else:
                    # a source that does not compile is not checked
                    failed.append((source, line))
            if done.returncode != 0 and not reported:
                failed.append((source, done.stderr.strip() or done.stdout.strip()))

    for (path, line, column), text in sorted(findings.items()):
        print(f"{path}:{line}:{column}: {text}")
    for source, text in failed:
        print(f"member-names: clang-tidy failed on {os.path.relpath(source, root)}:\n{text}")
    if findings:
        print(f"member-names: {len(findings)} names break the rule (README, Contributing)")
    return 1 if findings or failed else 0


if __name__ == "__main__":
    sys.exit(main())
