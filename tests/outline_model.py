#!/usr/bin/env python3
"""A model of Nuvrel's analyser and result-tree data on top of python3's own `ast`.

It reads files as the program does, walks the tree by the depth of the scope stack and
builds the tree entries with the variable line locator, giving the same JSON objects as
`nuvrel-outline --json`.

    outline_model.py FILE...                     print one JSON object per file
    outline_model.py --compare OURS [--files-from LIST] [FILE...]
                                                 compare OURS (JSON Lines from
                                                 nuvrel-outline --json) with the model
    outline_model.py --bench FILE [--runs N]     time ast.parse + walk + tree data
"""

import ast
import copy
import gc
import json
import re
import statistics
import sys
import time

NO_CONTEXT = "Variable context not directly available."


class ReadError(Exception):
    pass


def read_text(path):
    """Bytes, UTF-8 BOM dropped, strict UTF-8, CR LF and lone CR turned into LF."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise ReadError(str(e))
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ReadError(str(e))
    return text.replace("\r\n", "\n").replace("\r", "\n")


# Nodes whose children may hold statements; expressions never do.
STATEMENT_PARTS = (ast.stmt, ast.excepthandler) + (
    (ast.match_case,) if hasattr(ast, "match_case") else ())


class PythonCodeAnalyzer:
    def __init__(self, source_code):
        self.source_code = source_code
        self.classes = []
        self.functions = []
        self.variables = []
        self.current_scope = []
        self._lines = None

    def visit(self, node):
        kind = type(node).__name__
        if kind == "ClassDef":
            self.visit_ClassDef(node)
        elif kind == "FunctionDef":
            self.visit_FunctionDef(node)
        elif kind == "Assign":
            self.visit_Assign(node)
        else:
            self.generic_visit(node)

    def generic_visit(self, node):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, STATEMENT_PARTS):
                self.visit(child)

    def visit_ClassDef(self, node):
        self.current_scope.append(node.name)
        self.classes.append({
            "name": node.name,
            "docstring": ast.get_docstring(node, clean=True),
            "methods": [],
            "attributes": [],
            "start_line": node.lineno,
            "end_line": node.end_lineno,
        })
        self.generic_visit(node)
        self.current_scope.pop()

    def visit_FunctionDef(self, node):
        record = {
            "name": node.name,
            "docstring": ast.get_docstring(node, clean=True),
            "variables": [],
            "start_line": node.lineno,
            "end_line": node.end_lineno,
        }
        if self.current_scope and self.classes:
            self.classes[-1]["methods"].append(record)
        else:
            self.functions.append(record)
        self.current_scope.append(node.name)
        self.generic_visit(node)
        self.current_scope.pop()

    def visit_Assign(self, node):
        depth = len(self.current_scope)
        for target in node.targets:
            if not isinstance(target, ast.Name):
                continue
            record = {"name": target.id, "line_number": node.lineno}
            if depth == 2 and self.classes and self.classes[-1]["methods"]:
                self.classes[-1]["methods"][-1]["variables"].append(record)
            elif depth == 1 and self.classes:
                self.classes[-1]["attributes"].append(record)
            else:
                self.variables.append(record)
        self.generic_visit(node)

    def get_code_segment(self, start_line, end_line):
        if self._lines is None:
            self._lines = self.source_code.splitlines()
        return "\n".join(self._lines[start_line - 1:end_line])


def find_variable_line(analyzer, variable_name, parent_info):
    segment = analyzer.get_code_segment(parent_info["start_line"], parent_info["end_line"])
    match = re.search(r"\b" + re.escape(variable_name) + r"\b\s*=", segment)
    if not match:
        return None, None
    start = segment.rfind("\n", 0, match.start()) + 1
    line = parent_info["start_line"] + segment.count("\n", 0, start)
    end = segment.find("\n", start)
    return line, segment[start:] if end < 0 else segment[start:end]


def entry(name, kind, line, code, children):
    return {"name": name, "type": kind, "line": line, "parent": "N/A", "code": code,
            "children": children}


def build_result_tree(analyzer):
    tree = []
    for cls in analyzer.classes:
        methods = []
        for method in cls["methods"]:
            variables = []
            for var in method["variables"]:
                line, content = find_variable_line(analyzer, var["name"], method)
                var["line_number"] = line
                var["code_segment"] = content
                variables.append(entry(var["name"], "Variable",
                                       "N/A" if line is None else str(line),
                                       NO_CONTEXT if content is None else content, []))
            methods.append(entry(method["name"], "Method", str(method["start_line"]),
                                 analyzer.get_code_segment(method["start_line"],
                                                           method["end_line"]),
                                 variables))
        tree.append(entry(cls["name"], "Class", str(cls["start_line"]),
                          analyzer.get_code_segment(cls["start_line"], cls["end_line"]),
                          methods))
    return tree


class Skipped(Exception):
    """The oracle failed with something other than a SyntaxError."""


def outline(path):
    try:
        text = read_text(path)
    except ReadError as e:
        return {"file": path, "ok": False, "error": "read", "message": str(e)}
    try:
        module = ast.parse(text, feature_version=(3, 8))
    except SyntaxError as e:
        return {"file": path, "ok": False, "error": "syntax", "message": e.msg,
                "line": e.lineno, "column": e.offset}
    except Exception as e:  # MemoryError, RecursionError, ValueError on NUL bytes
        raise Skipped("%s: %s" % (type(e).__name__, e))
    analyzer = PythonCodeAnalyzer(text)
    analyzer.visit(module)
    result = {"file": path, "ok": True,
              "classes": copy.deepcopy(analyzer.classes),
              "functions": copy.deepcopy(analyzer.functions),
              "variables": copy.deepcopy(analyzer.variables)}
    result["tree"] = build_result_tree(analyzer)
    return result


def first_difference(ours, model, where="$"):
    """A short description of the first place where two JSON values differ."""
    if type(ours) != type(model):
        return "%s: ours %r, model %r" % (where, ours, model)
    if isinstance(ours, dict):
        for key in list(model) + [k for k in ours if k not in model]:
            if key not in ours or key not in model:
                return "%s: key %r only in %s" % (where, key, "model" if key in model else "ours")
            found = first_difference(ours[key], model[key], "%s.%s" % (where, key))
            if found:
                return found
        return None
    if isinstance(ours, list):
        for i, (a, b) in enumerate(zip(ours, model)):
            found = first_difference(a, b, "%s[%d]" % (where, i))
            if found:
                return found
        if len(ours) != len(model):
            return "%s: ours has %d items, model %d" % (where, len(ours), len(model))
        return None
    if ours != model:
        return "%s: ours %s, model %s" % (where, json.dumps(ours)[:300], json.dumps(model)[:300])
    return None


def compare(ours_path, files):
    with open(ours_path, encoding="ascii") as f:
        ours_lines = f.read().splitlines()
    failures = 0
    skipped = 0
    error_details = 0
    if len(ours_lines) != len(files):
        print("ours has %d objects for %d files" % (len(ours_lines), len(files)))
        return 1
    for path, line in zip(files, ours_lines):
        ours = json.loads(line)
        try:
            model = outline(path)
        except Skipped as e:
            skipped += 1
            print("note: skipped %s (the oracle failed: %s)" % (path, str(e)[:200]))
            continue
        if not model["ok"] and model["error"] == "read":
            # Both must refuse the file; the reasons are worded differently.
            ours.pop("message", None)
            model.pop("message", None)
        if (not ours.get("ok") and not model["ok"] and ours.get("error") == "syntax"
                and model["error"] == "syntax"):
            # Both reject the file. Messages and positions are the parser's own business
            # (its differential test compares them); here they are only reported.
            found = first_difference(ours, model)
            if found:
                error_details += 1
                print("note: syntax errors differ in detail %s: %s" % (path, found))
            continue
        found = first_difference(ours, model)
        if found:
            failures += 1
            print("DIFF %s: %s" % (path, found))
    print("compared %d files: %d differ, %d skipped, %d syntax errors differ in detail"
          % (len(files), failures, skipped, error_details))
    return 1 if failures else 0


def bench(path, runs):
    """Times what `nuvrel-bench analyse` times, with the cyclic garbage collector off
    during each run as timeit does."""
    text = read_text(path)
    times = []
    for _ in range(runs):
        gc.disable()
        start = time.perf_counter()
        analyzer = PythonCodeAnalyzer(text)
        analyzer.visit(ast.parse(text, feature_version=(3, 8)))
        build_result_tree(analyzer)
        times.append((time.perf_counter() - start) * 1000)
        gc.enable()
        del analyzer
    size = len(text.encode("utf-8"))
    print("analyse-python %s bytes=%d runs=%d median_ms=%.3f min_ms=%.3f"
          % (path, size, runs, statistics.median(times), min(times)))
    return 0


def main(argv):
    sys.setrecursionlimit(10000)
    if argv and argv[0] == "--bench":
        runs = int(argv[argv.index("--runs") + 1]) if "--runs" in argv else 10
        return bench(argv[1], runs)
    if argv and argv[0] == "--compare":
        ours, rest = argv[1], argv[2:]
        files = []
        if rest and rest[0] == "--files-from":
            with open(rest[1], encoding="utf-8") as f:
                files = [line for line in f.read().split("\n") if line]
            rest = rest[2:]
        return compare(ours, files + rest)
    out = sys.stdout
    for path in argv:
        try:
            out.write(json.dumps(outline(path)) + "\n")
        except Skipped as e:
            sys.stderr.write("skipped %s: %s\n" % (path, e))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
