#!/bin/bash
# The analysis rows for bench/run.sh: `nuvrel-bench analyse` (parse + walk + the whole tree
# data) beside python3 doing ast.parse + tests/outline_model.py's walk and tree data, on the
# same files in the same run. Sourced by bench/run.sh, which provides $runs, $bench_bin,
# time_bench, mbps and ratio; prints a Markdown table.

time_analyse() { time_bench analyse "$1"; }

time_analyse_python() {
    python3 tests/outline_model.py --bench "$1" --runs "$runs" |
        sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p'
}

analyse_table() {
    echo "| input | MB | analysis | median ms | MB/s | time / ours |"
    echo "|---|---|---|---|---|---|"
    for file in "$@"; do
        local bytes ours py
        bytes=$(stat -c %s "$file")
        ours=$(time_analyse "$file")
        py=$(time_analyse_python "$file")
        printf "| %s | %.2f | %s | %s | %s | %s |\n" "$(basename "$file")" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" ours "$ours" \
            "$(mbps "$bytes" "$ours")" 1.0
        printf "| %s | %.2f | %s | %s | %s | %s |\n" "$(basename "$file")" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "python3 + model" "$py" \
            "$(mbps "$bytes" "$py")" "$(ratio "$py" "$ours")"
    done
}

analyse_linearity() {
    local full half full_bytes half_bytes
    full=$(time_analyse "$out/concat.py")
    half=$(time_analyse "$out/half.py")
    full_bytes=$(stat -c %s "$out/concat.py")
    half_bytes=$(stat -c %s "$out/half.py")
    echo "Linearity (analyse): half.py $(mbps "$half_bytes" "$half") MB/s in $half ms," \
         "concat.py $(mbps "$full_bytes" "$full") MB/s in $full ms;" \
         "size x$(ratio "$full_bytes" "$half_bytes"), time x$(ratio "$full" "$half")."
}
