#!/usr/bin/env python3
"""What `nuvrel-outline --symbols --scopes --json` must print, from python3's own `ast`.

    scopes_model.py --compare OURS --files-from LIST

Every class, every `def` and `async def` and every plain-name target of an `=` statement
inside a class or definition, filed under its nearest enclosing class or definition
(whatever if/for/while/try/with blocks stand between), in source order: a definition is a
Method when that is a class, else a Function; an assignment an Attribute or a Variable.
Lines are `lineno`: the class/def keyword, an assignment's first line. OURS (JSON Lines)
must hold exactly these symbols for each file python3 accepts, and none for a file it
rejects or that cannot be read.
"""

import ast
import json
import sys

from outline_model import ReadError, read_text

STATEMENTS = (ast.stmt, ast.excepthandler)


def symbols(module):
    out = []

    def walk(node, path, in_class, scoped):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.ClassDef):
                out.append([child.lineno, "Class", path + [child.name], False])
                walk(child, path + [child.name], True, True)
            elif isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef)):
                kind = "Method" if in_class else "Function"
                out.append([child.lineno, kind, path + [child.name],
                            isinstance(child, ast.AsyncFunctionDef)])
                walk(child, path + [child.name], False, True)
            elif isinstance(child, ast.Assign):
                if not scoped:
                    continue
                for target in child.targets:
                    if isinstance(target, ast.Name):
                        kind = "Attribute" if in_class else "Variable"
                        out.append([child.lineno, kind, path + [target.id], False])
            elif isinstance(child, STATEMENTS):
                walk(child, path, in_class, scoped)

    walk(module, [], False, False)
    return out


def model(path):
    """The symbols of a file, None when python3 rejects it or it cannot be read."""
    try:
        text = read_text(path)
    except ReadError:
        return None
    try:
        module = ast.parse(text, feature_version=(3, 8))
    except SyntaxError:
        return None
    return symbols(module)


def compare(ours_path, files):
    ours = {}
    with open(ours_path, encoding="ascii") as f:
        for line in f.read().splitlines():
            o = json.loads(line)
            ours.setdefault(o["file"], []).append([o["line"], o["kind"], o["path"], o["async"]])
    failures = 0
    compared = 0
    for path in files:
        try:
            expected = model(path)
        except (MemoryError, RecursionError, ValueError) as e:
            print("note: skipped %s (the oracle failed: %s)" % (path, str(e)[:200]))
            continue
        got = ours.pop(path, [])
        if expected is None:
            if got:
                failures += 1
                print("DIFF %s: python3 rejects it, ours lists %d symbols" % (path, len(got)))
            continue
        compared += 1
        if got == expected:
            continue
        failures += 1
        for i, (a, b) in enumerate(zip(got, expected)):
            if a != b:
                print("DIFF %s: symbol %d: ours %s, python3 %s" % (path, i, a, b))
                break
        else:
            print("DIFF %s: ours has %d symbols, python3 %d" % (path, len(got), len(expected)))
    for path in ours:
        failures += 1
        print("DIFF %s: ours lists a file that was not asked for" % path)
    print("compared %d files: %d differ" % (compared, failures))
    return 1 if failures else 0


def main(argv):
    sys.setrecursionlimit(10000)
    if len(argv) != 4 or argv[0] != "--compare" or argv[2] != "--files-from":
        print(__doc__)
        return 2
    with open(argv[3], encoding="utf-8") as f:
        files = [line for line in f.read().split("\n") if line]
    return compare(argv[1], files)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
