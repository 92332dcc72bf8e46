#!/usr/bin/env python3
"""Checks the #include graph of the backend's sources.

A unit is a source stem (x.hpp with x.cpp); an arrow goes from a unit to every unit whose header
one of its files includes. Fails, naming them, on cycles between units, on cycles between the
areas of one layer (the folders of a source folder, a unit outside them counting as one), and on
arrows that go up the layer table below. Run from anywhere; with --graph it prints every arrow.
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Where the sources live, in the order the compiler searches them.
SOURCE_DIRS = ["shared/src", "desktop/src", "desktop/config"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# Layers, lowest first: a unit may include units of its own layer or of lower ones. Matched by
# the longest prefix of the unit's path.
LAYERS = [
    ("base", ["shared/src/result", "shared/src/numbers", "shared/src/text", "shared/src/url"]),
    ("json", ["shared/src/json/"]),
    ("model", ["shared/src/model/"]),
    ("rules", ["shared/src/rules/"]),
    ("platform", ["desktop/config/", "desktop/src/platform/"]),
    # The runtime owns the HTTP transfers that wait without a thread.
    ("async", ["desktop/src/async/"]),
    ("shell core", ["desktop/src/shell/"]),
    ("subsystems", ["desktop/src/service/", "desktop/src/sounds/", "desktop/src/speech/",
                    "desktop/src/game/", "desktop/src/actions/", "desktop/src/coach",
                    "desktop/src/identity", "desktop/src/updater", "desktop/src/assets"]),
    # Page commands take the records of several subsystems (sounds take the actions engine's).
    ("commands", ["desktop/src/sounds/commands", "desktop/src/speech/commands",
                  "desktop/src/game/commands", "desktop/src/actions/commands"]),
    ("shell hosts", ["desktop/src/shell/gtk_", "desktop/src/shell/headless_host",
                     "desktop/src/shell/navigation", "desktop/src/shell/page_scripts"]),
    # The composition root: the program's entry, the setup step, the frame routes, the command
    # table.
    ("app", ["desktop/src/app/"]),
]


def sources():
    for source_dir in SOURCE_DIRS:
        for folder, _, names in os.walk(os.path.join(ROOT, source_dir)):
            for name in sorted(names):
                if name.endswith((".hpp", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


def resolve(including, target, known):
    for base in [os.path.dirname(including)] + SOURCE_DIRS:
        path = os.path.normpath(os.path.join(base, target))
        if path in known:
            return path
    return None


def unit(path):
    return os.path.splitext(path)[0]


def area(unit_name):
    for source_dir in SOURCE_DIRS:
        if unit_name.startswith(source_dir + "/"):
            rest = unit_name[len(source_dir) + 1:]
            return source_dir + "/" + rest.split("/")[0]
    return unit_name


def layer(unit_name):
    best, best_length = None, -1
    for index, (_, prefixes) in enumerate(LAYERS):
        for prefix in prefixes:
            if unit_name.startswith(prefix) and len(prefix) > best_length:
                best, best_length = index, len(prefix)
    return best


def cycles(graph):
    """The strongly connected components of more than one node (Tarjan), each sorted."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for successor in sorted(graph.get(node, ())):
            if successor not in index:
                visit(successor)
                low[node] = min(low[node], low[successor])
            elif successor in on_stack:
                low[node] = min(low[node], index[successor])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graph", action="store_true", help="print every arrow between units")
    options = parser.parse_args()

    files = list(sources())
    known = set(files)
    units, areas = {}, {}
    problems = []
    arrows = []  # (from unit, to unit, file, include)
    for path in files:
        with open(os.path.join(ROOT, path), encoding="utf-8") as source:
            text = source.read()
        units.setdefault(unit(path), set())
        for target in INCLUDE.findall(text):
            resolved = resolve(path, target, known)
            if resolved is None:
                continue  # a generated or outside file
            if unit(resolved) != unit(path):
                units[unit(path)].add(unit(resolved))
                arrows.append((unit(path), unit(resolved), path, target))

    for name in sorted(units):
        if layer(name) is None:
            problems.append(f"{name}: in no layer of scripts/check-includes.py")
    for source_unit, target_unit, path, target in arrows:
        source_layer, target_layer = layer(source_unit), layer(target_unit)
        if source_layer is None or target_layer is None:
            continue
        if target_layer > source_layer:
            problems.append(f'{path}: includes "{target}", a layer up ({LAYERS[source_layer][0]}'
                            f" -> {LAYERS[target_layer][0]})")
        if source_layer == target_layer and area(source_unit) != area(target_unit):
            areas.setdefault(area(source_unit), set()).add(area(target_unit))
        if options.graph:
            print(f"{source_unit} -> {target_unit}")

    for component in cycles(units):
        problems.append("cycle between units: " + ", ".join(component))
    for component in cycles(areas):
        problems.append("cycle between areas: " + ", ".join(component))

    for problem in problems:
        print(problem)
    print(f"{len(units)} units, {len(arrows)} includes, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
