#!/bin/bash
# Makes the README's pictures of the main window in docs/: the program on Qt's offscreen
# platform (no display needed), opened on a real Python file, its window saved as PNG.
# Usage: scripts/screenshots.sh [PYTHON_FILE]   (default: Debian's python3.11 fractions.py)
set -euo pipefail
cd "$(dirname "$0")/.."

file=${1:-/usr/lib/python3.11/fractions.py}
[[ -r $file ]] || { echo "screenshots.sh: cannot read $file" >&2; exit 1; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target nuvrel-screenshot -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
mkdir -p docs
export QT_QPA_PLATFORM=offscreen
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

build/bin/nuvrel-screenshot docs/main-window.png "$file" --expand 1 --select as_integer_ratio
build/bin/nuvrel-screenshot docs/main-window-theme.png "$file" --theme Obsidian --expand 1 \
    --select limit_denominator
echo "Wrote docs/main-window.png and docs/main-window-theme.png from $file"
