#!/usr/bin/python3
"""Checks the direction of the layers of source/: no folder includes a header of a folder that
includes it back (directly or through others), and the application object (g_pGenDS, core/gen_ds.h)
is reached only from the core and the composition root.

Prints every circle of folders (with one include line that makes each step) and every file outside
those folders that reaches the application object; exits 1 when there is any.

usage: check_layers.py [--source DIR] [--root-folders core,app]"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, source):
    rel = os.path.relpath(path, source).replace(os.sep, "/")
    return rel.split("/", 1)[0] if "/" in rel else "."


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "source"))
    p.add_argument("--root-folders", default="core,app", help="folders that may know the application object")
    args = p.parse_args()
    source = os.path.abspath(args.source)
    allowed = set(args.root_folders.split(","))
    edges = {}  # (from folder, to folder) -> example "file: include"
    reaches = []
    for dirpath, _, files in os.walk(source):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, source).replace(os.sep, "/")
            text = open(path, encoding="utf-8", errors="replace").read()
            here = folder_of(path, source)
            for inc in INCLUDE.findall(text):
                target = inc.split("/", 1)[0] if "/" in inc else here
                if not os.path.isdir(os.path.join(source, target)) or target == here:
                    continue
                edges.setdefault((here, target), "%s: %s" % (rel, inc))
            if here not in allowed and ("g_pGenDS" in text or '"core/gen_ds.h"' in text):
                reaches.append(rel)
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
    # Strongly connected components (Tarjan): a component of more than one folder is a circle.
    index, low, stack, on, comps, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            comps.append(sorted(comp))

    for v in sorted(set(graph) | {b for _, b in edges}):
        if v not in index:
            visit(v)
    circles = [c for c in comps if len(c) > 1]
    for c in circles:
        print("circle: %s" % " <-> ".join(c))
        for a in c:
            for b in c:
                if (a, b) in edges:
                    print("  %s -> %s  (%s)" % (a, b, edges[(a, b)]))
    for r in reaches:
        print("reaches the application object: %s" % r)
    print("%d circles of folders, %d files outside %s reach the application object"
          % (len(circles), len(reaches), "/".join(sorted(allowed))))
    return 1 if circles or reaches else 0


if __name__ == "__main__":
    sys.exit(main())
