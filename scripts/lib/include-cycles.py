#!/usr/bin/env python3
"""Fails on a circle of includes inside the given folders.

    include-cycles.py [--root DIR] FOLDER...

Two kinds of circle count:
- inside one folder, between its units: a unit is a header with the source
  of the same name (Axis.h and Axis.cpp); unit A uses unit B when a file of
  A includes B's header;
- between the folders below the given ones (all of them together): folder A
  uses folder B when a file of A includes a file of B.

Only quoted includes that name a file of the tree count, read from the
including file's folder or from the top ("framework/plot/Axis.h").
Prints every circle with the include lines that close it and exits with 1;
exits with 0 and prints nothing when there is none.
"""

import argparse
import os
import re
import sys

from checked_folders import checked_folders

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def source_files(root, folder):
    found = []
    for top, dirs, files in os.walk(os.path.join(root, folder)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(top, name), root))
    return found


def includes(root, path):
    """(line number, included file relative to root) of each quoted include
    that names a file of the tree."""
    result = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            for base in (os.path.dirname(path), ""):
                candidate = os.path.normpath(os.path.join(base, name))
                if os.path.isfile(os.path.join(root, candidate)):
                    result.append((number, candidate))
                    break
    return result


def unit_of(path):
    return os.path.splitext(path)[0]


def strongly_connected(nodes, edges):
    """Tarjan's components of more than one node, each sorted."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    def visit(v):
        # iterative, so that deep graphs do not hit the recursion limit
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return components


def shortest_circle(start, members, edges):
    """A shortest path start -> ... -> start inside the component."""
    previous = {}
    queue = [start]
    for node in queue:
        for w in sorted(edges.get(node, ())):
            if w not in members:
                continue
            if w == start:
                path = [node]
                while path[-1] != start:
                    path.append(previous[path[-1]])
                return [start] + list(reversed(path[:-1])) + [start]
            if w not in previous:
                previous[w] = node
                queue.append(w)
    return [start, start]


def report(kind, components, edges, sites):
    for members in components:
        circle = shortest_circle(members[0], set(members), edges)
        print(f"include circle between {kind}: " + " -> ".join(circle))
        for a, b in zip(circle, circle[1:]):
            for path, number, target in sites[(a, b)]:
                print(f"  {path}:{number}: includes {target}")
        if len(members) > len(circle) - 1:
            print("  (the circle is part of a knot of: " + ", ".join(members) + ")")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.getcwd(), help="top of the tree (default: here)")
    parser.add_argument("folders", nargs="+", help="folders to check, relative to the top")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    checked = checked_folders(root, args.folders, "include-cycles")
    if checked is None:
        return 2
    files = sorted({path for folder in checked for path in source_files(root, folder)})

    folders = {os.path.dirname(p) for p in files}
    unit_edges = {}
    unit_sites = {}
    folder_edges = {}
    folder_sites = {}
    for path in files:
        folder = os.path.dirname(path)
        for number, target in includes(root, path):
            target_folder = os.path.dirname(target)
            if target_folder == folder:
                a, b = unit_of(path), unit_of(target)
                if a != b:
                    unit_edges.setdefault(a, set()).add(b)
                    unit_sites.setdefault((a, b), []).append((path, number, target))
            elif target_folder in folders:
                folder_edges.setdefault(folder, set()).add(target_folder)
                folder_sites.setdefault((folder, target_folder), []).append(
                    (path, number, target))

    units = {unit_of(p) for p in files}
    unit_circles = strongly_connected(units, unit_edges)
    folder_circles = strongly_connected(folders, folder_edges)
    report("units", unit_circles, unit_edges, unit_sites)
    report("folders", folder_circles, folder_edges, folder_sites)
    return 1 if unit_circles or folder_circles else 0


if __name__ == "__main__":
    sys.exit(main())
