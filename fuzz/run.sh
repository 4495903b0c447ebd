#!/bin/bash
# Builds the parser's fuzz target with clang (libFuzzer, ASan, UBSan) in build-fuzz/ and
# runs it for SECONDS (default 120). Seeds the corpus from small standard-library modules
# the first time. Crashing, hanging or sanitizer-flagged inputs land in fuzz/crashes/.
# Usage: fuzz/run.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNUVREL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j2 --target nuvrel-fuzz-parser

corpus=fuzz/corpus
mkdir -p "$corpus" fuzz/crashes
if [[ -z $(ls -A "$corpus") ]]; then
    # Small modules (under 16 KB) of the standard library and its tests: real code that
    # reaches most of the grammar while keeping every run fast.
    find /usr/lib/python3.11 -name '*.py' -size -16k -type f 2>/dev/null | sort \
        | awk 'NR % 3 == 1' | head -n 400 | while read -r f; do
            cp "$f" "$corpus/$(echo "$f" | tr '/' '_')"
        done
    echo "seeded $corpus with $(ls "$corpus" | wc -l) files"
fi

exec build-fuzz/bin/nuvrel-fuzz-parser "$corpus" \
    -dict=fuzz/python.dict -max_total_time="$seconds" -timeout=10 -max_len=16384 \
    -artifact_prefix=fuzz/crashes/ -print_final_stats=1 "$@"
