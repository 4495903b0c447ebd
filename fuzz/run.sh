#!/bin/bash
# Builds the parser's fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/ and
# runs each for SECONDS (default 40), starting from the corpus kept in fuzz/corpus/.
# Inputs that reach new code go to build-fuzz/corpus-TARGET/, so a run leaves the kept
# corpus as it was. An input that crashes, hangs, trips a sanitizer or breaks a target's
# invariant is copied into fuzz/corpus/ (commit it with the fix: every later run replays
# it first) and the run fails.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]     TARGET: parser, recover, incremental (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(parser recover incremental)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNUVREL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc 2>/dev/null || echo 2)" \
    --target "${targets[@]/#/nuvrel-fuzz-}"

kept=fuzz/corpus
failed=0
for target in "${targets[@]}"; do
    work=build-fuzz/corpus-$target
    crashes=build-fuzz/crashes-$target
    rm -rf "$crashes"
    mkdir -p "$work" "$crashes"
    echo "fuzz: $target for ${seconds} s"
    if ! build-fuzz/bin/nuvrel-fuzz-"$target" "$work" "$kept" \
        -dict=fuzz/python.dict -max_total_time="$seconds" -timeout=10 -max_len=16384 \
        -rss_limit_mb=4096 -artifact_prefix="$crashes/" -print_final_stats=1 \
        >"build-fuzz/fuzz-$target.log" 2>&1; then
        failed=1
        tail -n 60 "build-fuzz/fuzz-$target.log" >&2
        for input in "$crashes"/*; do
            [[ -f $input ]] || continue
            name=$kept/$target-$(sha1sum "$input" | cut -c1-16)
            cp "$input" "$name"
            echo "fuzz: $target failed on $name" >&2
        done
    else
        grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' \
            "build-fuzz/fuzz-$target.log" || true
    fi
done
exit "$failed"
