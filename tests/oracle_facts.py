#!/usr/bin/env python3
"""What python3's own parser says about Python files: the verdict and, for accepted files,
the definition and assignment facts that our parser must reproduce.

Reads file paths from stdin, one per line; writes one JSON object per line, per file, in
the same order:
  {"file": F, "verdict": "ok", "facts": [...]}
  {"file": F, "verdict": "error", "line": L, "col": C, "msg": M}     (SyntaxError)
  {"file": F, "verdict": "read", "reason": R}      (unreadable, or not valid UTF-8)
  {"file": F, "verdict": "skipped", "reason": R}   (ast.parse failed otherwise, e.g.
                                                    RecursionError on absurd nesting)
Facts, in pre-order over statements (ast.iter_child_nodes order):
  [KIND, name, lineno, end_lineno, len(body), docstring]   KIND is ClassDef, FunctionDef or
      AsyncFunctionDef; docstring is ast.get_docstring(node, clean=False) as the hex of its
      UTF-8 bytes (lone surrogates kept, as "surrogatepass" encodes them), or null
  ["Assign", lineno, [target, ...]]   target: the id of a plain Name, or null
Files are read as the program reads them: a UTF-8 BOM dropped, strict UTF-8, CR LF and CR
turned into LF.
"""

import ast
import json
import sys

DEFINITIONS = (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)
STATEMENTS = (ast.stmt, ast.excepthandler)


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    text = data.decode("utf-8", "strict")
    return text.replace("\r\n", "\n").replace("\r", "\n")


def docstring_hex(node):
    doc = ast.get_docstring(node, clean=False)
    if doc is None:
        return None
    return doc.encode("utf-8", "surrogatepass").hex()


def facts_of(tree):
    facts = []
    stack = [tree]
    while stack:
        node = stack.pop()
        if isinstance(node, DEFINITIONS):
            facts.append([type(node).__name__, node.name, node.lineno, node.end_lineno,
                          len(node.body), docstring_hex(node)])
        elif isinstance(node, ast.Assign):
            facts.append(["Assign", node.lineno,
                          [t.id if isinstance(t, ast.Name) else None for t in node.targets]])
        children = [c for c in ast.iter_child_nodes(node) if isinstance(c, STATEMENTS)]
        stack.extend(reversed(children))
    return facts


def verdict(path):
    try:
        text = read_text(path)
    except (OSError, UnicodeDecodeError) as e:
        return {"verdict": "read", "reason": f"{type(e).__name__}: {e}"}
    try:
        tree = ast.parse(text, feature_version=(3, 8))
    except SyntaxError as e:
        return {"verdict": "error", "line": e.lineno or 0, "col": e.offset or 0,
                "msg": str(e.msg)}
    except Exception as e:  # RecursionError, MemoryError: limits of CPython, not verdicts
        return {"verdict": "skipped", "reason": f"{type(e).__name__}: {e}"}
    return {"verdict": "ok", "facts": facts_of(tree)}


def main():
    out = sys.stdout
    for line in sys.stdin:
        path = line.rstrip("\n")
        if not path:
            continue
        record = {"file": path}
        record.update(verdict(path))
        out.write(json.dumps(record, ensure_ascii=True))
        out.write("\n")
    out.flush()


if __name__ == "__main__":
    main()
