#!/bin/bash
# nuvrel-outline --lsp beside pyright (npm), through the same vscode-jsonrpc client.
# Usage: bench/lsp/run.sh [RUNS]   (default 5 changes per file and server)
# Inputs in bench/out/lsp: pandas' pandas/core/frame.py (413 KB, opened in its place) and
# django (859 files) from
# Debian's python3-pandas and python3-django, fetched with `apt-get download` and unpacked
# there (nothing is installed); module_1900k.py, the standard library's top-level modules
# that python3 accepts joined to 1.9 MB.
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
for name, target in (("module_1900k.py", 1_900_000),):
    chosen, size = [], 0
    while size < target:
        part = parts[len(chosen) % len(parts)]
        chosen.append(part)
        size += len(part.encode("utf-8"))
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write("".join(chosen))
PY
if [[ ! -d $out/debs/usr ]]; then
    mkdir -p "$out/debs"
    (cd "$out/debs" && apt-get download python3-pandas python3-django >/dev/null 2>&1 \
        && for deb in *.deb; do dpkg-deb -x "$deb" .; done)
fi
packages=$out/debs/usr/lib/python3/dist-packages
echo "$(find "$packages/django" -name '*.py' | wc -l) files in django; load $(cut -d' ' -f1 /proc/loadavg)"
node bench/lsp/bench_lsp.js --ours build/bin/nuvrel-outline --runs "$runs" \
    --files "$packages/pandas/core/frame.py,$out/module_1900k.py" --project "$packages/django" \
    --query ModelAdmin
