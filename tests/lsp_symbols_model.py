#!/usr/bin/env python3
"""nuvrel-outline --lsp's documentSymbol against python3's own `ast`.

    lsp_symbols_model.py --server NUVREL_OUTLINE --files-from LIST

Opens each file in the server (its text as on disk, CR LF and a byte-order mark kept) and
asks for its symbols as a DocumentSymbol tree, in UTF-16 positions. For each file python3
accepts, the classes and definitions of the tree (variables aside) must be exactly those
of `ast`, walked by real nesting, each where `ast` puts it: its kind (Class 5, a def in a
class Method 6 or, under `@property`, Property 7, else Function 12), its range from the
first decorator's '@' (or the def/class keyword) to the end of its last line, its name's
place, and "async" as detail for `async def`. A file python3 rejects must still get a list.
Prints "compared N files: D differ, S skipped" and exits 0 when everything agrees.
"""

import ast
import json
import re
import subprocess
import sys

STATEMENTS = (ast.stmt, ast.excepthandler)
LINE_ENDS = re.compile(r"\r\n|\r|\n")
HEADER = re.compile(r"(?:async\s+)?(?:def|class)\s+")


def utf16(text):
    return len(text.encode("utf-16-le")) // 2


class Server:
    def __init__(self, program):
        self.process = subprocess.Popen([program, "--lsp"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.next_id = 0
        self.request("initialize", {"capabilities": {"textDocument": {"documentSymbol": {
            "hierarchicalDocumentSymbolSupport": True}}}})
        self.notify("initialized", {})

    def send(self, message):
        body = json.dumps(message).encode("utf-8")
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            message = self.read()
            if message.get("id") == self.next_id and "method" not in message:
                return message

    def read(self):
        length = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise EOFError("the server ended")
            line = line.strip()
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.lower() == b"content-length":
                length = int(value)
        return json.loads(self.process.stdout.read(length))

    def close(self):
        self.request("shutdown", None)
        self.notify("exit", None)
        self.process.stdin.close()
        return self.process.wait()


def expected_symbols(module, lines, bom):
    out = []

    def column(line_number, byte_offset):
        line = lines[line_number - 1]
        shift = 1 if bom and line_number == 1 else 0
        return utf16(line.encode("utf-8")[:byte_offset].decode("utf-8")) + shift

    def walk(node, depth, in_class):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.ClassDef):
                kind = 5
            elif isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef)):
                kind = 12
                if in_class:
                    kind = 7 if any(isinstance(d, ast.Name) and d.id == "property"
                                    for d in child.decorator_list) else 6
            else:
                if isinstance(child, STATEMENTS):
                    walk(child, depth, in_class)
                continue
            if child.decorator_list:
                first = child.decorator_list[0]
                text = lines[first.lineno - 1].encode("utf-8")[:first.col_offset].decode("utf-8")
                at = text.rfind("@")
                start = [first.lineno - 1, utf16(text[:at]) + (1 if bom and first.lineno == 1 else 0)]
            else:
                start = [child.lineno - 1, column(child.lineno, child.col_offset)]
            last = lines[child.end_lineno - 1].rstrip(" \t\f")
            end = [child.end_lineno - 1, utf16(last) + (1 if bom and child.end_lineno == 1 else 0)]
            header = lines[child.lineno - 1]
            at = len(header.encode("utf-8")[:child.col_offset].decode("utf-8"))
            m = HEADER.match(header, at)
            name_at = None
            if m:
                name_at = [child.lineno - 1, utf16(header[:m.end()])
                           + (1 if bom and child.lineno == 1 else 0)]
            out.append([depth, kind, child.name, start, end, name_at,
                        isinstance(child, ast.AsyncFunctionDef)])
            walk(child, depth + 1, isinstance(child, ast.ClassDef))

    walk(module, 0, False)
    return out


def our_symbols(tree):
    out = []

    def walk(symbols, depth):
        for s in symbols:
            if s["kind"] in (5, 6, 7, 12):
                r = s["range"]
                out.append([depth, s["kind"], s["name"],
                            [r["start"]["line"], r["start"]["character"]],
                            [r["end"]["line"], r["end"]["character"]],
                            [s["selectionRange"]["start"]["line"],
                             s["selectionRange"]["start"]["character"]],
                            s.get("detail") == "async"])
            walk(s.get("children", []), depth + 1)

    walk(tree, 0)
    return out


def main(argv):
    sys.setrecursionlimit(10000)
    if len(argv) != 4 or argv[0] != "--server" or argv[2] != "--files-from":
        print(__doc__)
        return 2
    with open(argv[3], encoding="utf-8") as f:
        files = [line for line in f.read().split("\n") if line]
    server = Server(argv[1])
    compared = failures = skipped = 0
    for number, path in enumerate(files):
        try:
            with open(path, "rb") as f:
                text = f.read().decode("utf-8")
        except (OSError, UnicodeDecodeError) as e:
            print("note: skipped %s (%s)" % (path, str(e)[:100]))
            skipped += 1
            continue
        bom = text.startswith("\ufeff")
        plain = text[1:] if bom else text
        uri = "file:///lsp-model/%d.py" % number
        server.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "python", "version": 1, "text": text}})
        answer = server.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
        server.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
        compared += 1
        result = answer.get("result")
        if not isinstance(result, list):
            failures += 1
            print("DIFF %s: no list of symbols: %s" % (path, json.dumps(answer)[:200]))
            continue
        try:
            module = ast.parse(plain, feature_version=(3, 8))
        except SyntaxError:
            continue  # ours is the recovered outline; a list is all that is asked here
        except (MemoryError, RecursionError, ValueError) as e:
            print("note: skipped %s (the oracle failed: %s)" % (path, str(e)[:200]))
            skipped += 1
            continue
        expected = expected_symbols(module, LINE_ENDS.split(plain), bom)
        got = our_symbols(result)
        if got == expected:
            continue
        failures += 1
        for i, (a, b) in enumerate(zip(got, expected)):
            if a != b:
                print("DIFF %s: symbol %d: ours %s, python3 %s" % (path, i, a, b))
                break
        else:
            print("DIFF %s: ours has %d symbols, python3 %d" % (path, len(got), len(expected)))
    status = server.close()
    if status != 0:
        failures += 1
        print("the server ended with status %d" % status)
    print("compared %d files: %d differ, %d skipped" % (compared, failures, skipped))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
