#!/bin/bash
# nuvrel-outline --lsp beside pyright (npm), through the same vscode-jsonrpc client.
# Usage: bench/lsp/run.sh [RUNS]   (default 5 changes per file and server)
# Inputs in bench/out/lsp: module_400k.py and module_1900k.py, the standard library's
# top-level modules that python3 accepts joined to about 413 KB (pandas' frame.py's size)
# and 1.9 MB; project/, the standard library without its tests (about 700 files).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
out=bench/out/lsp
mkdir -p "$out"
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target nuvrel-outline >/dev/null
(cd bench/lsp && npm ci --no-audit --no-fund --silent)
python3 - "$out" <<'PY'
import ast, glob, os, sys
out = sys.argv[1]
parts = []
for path in sorted(glob.glob("/usr/lib/python3.11/*.py")):
    text = open(path, "rb").read().decode("utf-8", "replace")
    try:
        ast.parse(text, feature_version=(3, 8))
    except Exception:
        continue
    parts.append(text if text.endswith("\n") else text + "\n")
for name, target in (("module_400k.py", 413_000), ("module_1900k.py", 1_900_000)):
    chosen, size = [], 0
    while size < target:
        part = parts[len(chosen) % len(parts)]
        chosen.append(part)
        size += len(part.encode("utf-8"))
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write("".join(chosen))
PY
if [[ ! -d $out/project ]]; then
    python3 - "$out/project" <<'PY'
import os, shutil, sys
root = "/usr/lib/python3.11"
skipped = {"test", "tests", "idle_test", "site-packages", "dist-packages", "__pycache__"}
for folder, dirs, names in os.walk(root):
    dirs[:] = [d for d in dirs if d not in skipped]
    for name in names:
        if name.endswith(".py"):
            target = os.path.join(sys.argv[1], os.path.relpath(folder, root), name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(folder, name), target)
PY
fi
echo "$(find "$out/project" -name '*.py' | wc -l) files in the project; load $(cut -d' ' -f1 /proc/loadavg)"
node bench/lsp/bench_lsp.js --ours build/bin/nuvrel-outline --runs "$runs" \
    --files "$out/module_400k.py,$out/module_1900k.py" --project "$out/project"
