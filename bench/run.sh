#!/bin/bash
# Side-by-side benchmark: our parser, python3's in-process ast.parse and Universal Ctags on
# the same files in the same run, then peak memory and linearity, the analysis, and the
# structural difference beside the main window's refresh. Prints Markdown tables.
# Usage: bench/run.sh [RUNS]   (default 10; every tool gets the same number of runs)
#
# A row is one tool on one file: a function time_<tool> FILE that prints the median wall
# time in ms. To add a row, write the function and add its name to TOOLS (e.g. the
# nuvrel-bench subcommands: time_analyse() { time_bench analyse "$1"; }).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
out=bench/out
bench_bin=build/bin/nuvrel-bench
stdlib=/usr/lib/python3.11

TOOLS=(ours python ctags)

# --- inputs -------------------------------------------------------------------------------

build() {
    [[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j2 --target nuvrel-bench nuvrel-outline >/dev/null
}

# bench/out/concat.py: the standard library's top-level modules that python3 accepts, read
# as the program reads files, joined (repeated if needed) to about 5 MB; half.py: its first
# half, cut at a module boundary. Checks that python3 accepts both.
make_inputs() {
    mkdir -p "$out"
    python3 - "$stdlib" "$out" <<'PY'
import ast, glob, os, sys
stdlib, out = sys.argv[1], sys.argv[2]

def read(path):
    data = open(path, "rb").read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return data.decode("utf-8").replace("\r\n", "\n").replace("\r", "\n")

parts = []
for path in sorted(glob.glob(os.path.join(stdlib, "*.py"))):
    try:
        text = read(path)
        ast.parse(text, feature_version=(3, 8))
    except Exception:
        continue
    parts.append(text if text.endswith("\n") else text + "\n")
target = 5_000_000
chosen, size = [], 0
while size < target:
    part = parts[len(chosen) % len(parts)]
    chosen.append(part)
    size += len(part.encode("utf-8"))
half, half_size = [], 0
for part in chosen:
    if half_size >= size // 2:
        break
    half.append(part)
    half_size += len(part.encode("utf-8"))
for name, pieces in (("concat.py", chosen), ("half.py", half)):
    text = "".join(pieces)
    ast.parse(text, feature_version=(3, 8))  # the oracle must accept the whole
    with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
with open(os.path.join(out, "double.py"), "w", encoding="utf-8", newline="\n") as f:
    f.write("".join(chosen) * 2)

# edited.py: concat.py with 50 edits spread evenly over it, in turn a comment appended to a
# line, a comment line inserted, a blank line dropped and an assignment line repeated; each
# edited module must still be accepted by python3.
import random, re
rng = random.Random(10)
edited = list(chosen)
assignment = re.compile(r"^\s+\w+ = [\w.]+\n$")
def edit(text, kind, k):
    lines = text.splitlines(keepends=True)
    for _ in range(200):
        n = rng.randrange(len(lines))
        line = lines[n]
        if kind == 0:
            if not line.strip() or line.rstrip("\n").endswith("\\"):
                continue
            new = lines[:n] + [line.rstrip("\n") + "  # edited %d\n" % k] + lines[n + 1:]
        elif kind == 1:
            new = lines[:n] + ["# edit %d\n" % k] + lines[n:]
        elif kind == 2:
            if line.strip():
                continue
            new = lines[:n] + lines[n + 1:]
        else:
            if not assignment.match(line):
                continue
            new = lines[:n + 1] + [line] + lines[n + 1:]
        try:
            ast.parse("".join(new), feature_version=(3, 8))
        except SyntaxError:
            continue
        return "".join(new)
    return None

for k in range(50):
    index = k * len(edited) // 50
    while (changed := edit(edited[index], k % 4, k)) is None:
        index += 1  # no such line in this module: the next one
    edited[index] = changed
with open(os.path.join(out, "edited.py"), "w", encoding="utf-8", newline="\n") as f:
    f.write("".join(edited))
PY
}

# bench/out/limit.py: ordinary short lines of Python (small classes with two methods each,
# every line under 40 characters) just under the editor's size limit of 2,000,000 bytes.
make_limit_input() {
    python3 - "$out/limit.py" <<'PY'
import sys
blocks, size, i = [], 0, 0
while True:
    block = (f"class Widget{i}:\n    def __init__(self, value):\n        self.value = value\n"
             f"        total = value * 2\n        name = 'widget {i}'\n\n"
             f"    def run(self, steps):\n        count = 0\n"
             f"        for step in range(steps):\n            count += step\n"
             f"        return count\n\n")
    if size + len(block) > 2_000_000:
        break
    blocks.append(block)
    size += len(block)
    i += 1
open(sys.argv[1], "w", newline="\n").write("".join(blocks))
PY
}

# bench/out/module.py: whole standard-library modules that python3 accepts, in name order,
# joined to about 410 KB (some 11,000 lines): one large module, as a long file being edited.
make_module_input() {
    python3 - "$stdlib" "$out/module.py" <<'PY'
import ast, glob, os, sys
stdlib, path = sys.argv[1], sys.argv[2]
parts, size = [], 0
for name in sorted(glob.glob(os.path.join(stdlib, "*.py"))):
    try:
        text = open(name, encoding="utf-8").read()
        ast.parse(text, feature_version=(3, 8))
    except Exception:
        continue
    text = text if text.endswith("\n") else text + "\n"
    if size + len(text.encode("utf-8")) > 413_000:
        continue
    parts.append(text)
    size += len(text.encode("utf-8"))
    if size > 405_000:
        break
text = "".join(parts)
ast.parse(text, feature_version=(3, 8))
open(path, "w", encoding="utf-8", newline="\n").write(text)
PY
}

# --- timings: each prints the median in ms -----------------------------------------------

# A nuvrel-bench subcommand's median (one process, input read once); a third argument
# picks another field of its output line (min_ms).
time_bench() {
    "$bench_bin" "$1" "$2" --runs "$runs" | sed -n "s/.* ${3:-median_ms}=\([0-9.]*\).*/\1/p"
}

time_ours() { time_bench parse "$1"; }

# One keystroke's whole refresh in the main window with Live Update on (offscreen): the edit,
# the analysis, the tree rebuilt and one paint.
time_refresh() { time_bench refresh "$1"; }

# ast.parse in process, text read once; only the parse is timed, with the cyclic garbage
# collector off as timeit does (it would otherwise about double the time on large files).
time_python() {
    python3 - "$1" "$runs" <<'PY'
import ast, gc, statistics, sys, time
data = open(sys.argv[1], "rb").read()
text = data.decode("utf-8-sig").replace("\r\n", "\n").replace("\r", "\n")
times = []
for _ in range(int(sys.argv[2])):
    gc.disable()
    start = time.perf_counter()
    tree = ast.parse(text, feature_version=(3, 8))
    times.append((time.perf_counter() - start) * 1000)
    gc.enable()
    del tree
print(f"{statistics.median(times):.3f}")
PY
}

# Universal Ctags, whole process, tags to /dev/null.
time_ctags() {
    python3 - "$1" "$runs" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    subprocess.run(["ctags", "--languages=Python", "-f", "-", sys.argv[1]],
                   stdout=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - start) * 1000)
print(f"{statistics.median(times):.3f}")
PY
}

# The whole analysis (parse, walk, every located line and "View Code" text) against python3
# doing ast.parse plus tests/outline_model.py's walk and tree data, collector off likewise.
time_analyse() { time_bench analyse "$1"; }

time_analyse_python() {
    python3 tests/outline_model.py --bench "$1" --runs "$runs" |
        sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p'
}

# A whole project index of a folder (walk, read, parse, list the symbols, insert them) and
# one popup query, beside Universal Ctags indexing the same folder to /dev/null. Both are
# timed as whole runs of their own, alternating, so a busy moment hits both alike.
time_index_ctags() {
    python3 - "$1" "$runs" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    subprocess.run(["ctags", "-R", "--languages=Python", "-f", "/dev/null", sys.argv[1]],
                   stdout=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - start) * 1000)
print(f"{statistics.median(times):.3f}")
PY
}

# nuvrel-outline --symbols --jobs JOBS over a folder beside ctags -R over it, both whole
# processes writing to /dev/null (start-up, walk, parse, formatting, writing), and
# nuvrel-outline --version (start-up alone: the least any run of it takes), alternating run
# by run so a busy moment hits all alike. Prints "OUTLINE_WALL OUTLINE_CPU CTAGS_WALL
# CTAGS_CPU START_WALL START_CPU": median wall and processor (user plus system) times in ms.
time_outline_symbols() {
    python3 - "$1" "$2" "$runs" build/bin/nuvrel-outline <<'PY'
import resource, statistics, subprocess, sys, time
folder, jobs, runs, outline = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
commands = [[outline, "--symbols", "--jobs", jobs, folder],
            ["ctags", "-R", "--languages=Python", "-f", "/dev/null", folder],
            [outline, "--version"]]
walls, cpus = [[], [], []], [[], [], []]
def cpu():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime
for _ in range(runs):
    for k, command in enumerate(commands):
        before_cpu, start = cpu(), time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        walls[k].append((time.perf_counter() - start) * 1000)
        cpus[k].append((cpu() - before_cpu) * 1000)
print(" ".join(f"{statistics.median(w):.1f} {statistics.median(c):.1f}"
               for w, c in zip(walls, cpus)))
PY
}

# bench/out/small: many small modules, each top-level class or function of the standard
# library's top-level modules in a module of its own, a hundred to a folder.
make_small_modules() {
    [[ -d $out/small ]] && return
    python3 - "$stdlib" "$out/small" <<'PY'
import ast, glob, os, sys
stdlib, out = sys.argv[1], sys.argv[2]
n = 0
for path in sorted(glob.glob(os.path.join(stdlib, "*.py"))):
    try:
        text = open(path, encoding="utf-8").read()
        tree = ast.parse(text)
    except Exception:
        continue
    lines = text.splitlines(keepends=True)
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            first = node.decorator_list[0].lineno if node.decorator_list else node.lineno
            folder = os.path.join(out, "pkg%03d" % (n // 100))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "m%05d.py" % n), "w", encoding="utf-8") as f:
                f.write("".join(lines[first - 1:node.end_lineno]))
            n += 1
PY
}

index_table() {
    local dir=$1 line ours ctags outline
    line=$("$bench_bin" index "$dir" --runs "$runs")
    ctags=$(time_index_ctags "$dir")
    field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$line"; }
    outline=($(time_outline_symbols "$dir" "$(field jobs)"))
    ours=$(field median_ms)
    echo "| $dir | files | symbols | median ms | ctags / ours |"
    echo "|---|---|---|---|---|"
    echo "| ours, $(field jobs) jobs | $(field files) | $(field symbols) | $ours | 1.0 |"
    echo "| ctags -R --languages=Python | $(field files) | - | $ctags |" \
         "$(ratio "$ctags" "$ours") |"
    echo
    echo "| $dir, whole processes | median ms | CPU ms | ctags / ours (wall) |" \
         "ours / index (wall) |"
    echo "|---|---|---|---|---|"
    echo "| nuvrel-outline --symbols --jobs $(field jobs) | ${outline[0]} | ${outline[1]} |" \
         "$(ratio "${outline[2]}" "${outline[0]}") | $(ratio "${outline[0]}" "$ours" 2) |"
    echo "| ctags -R --languages=Python | ${outline[2]} | ${outline[3]} | 1.0 | - |"
    echo "| nuvrel-outline --version (start-up alone) | ${outline[4]} | ${outline[5]} | - |" \
         "$(ratio "$(awk -v a="$ours" -v b="${outline[4]}" 'BEGIN { print a + b }')" "$ours" 2)" \
         "(index plus start-up) |"
    echo
    echo "| query | symbols | matches | median ms |"
    echo "|---|---|---|---|"
    echo "| \"$(sed -n 's/.* query=\([^ ]*\).*/\1/p' <<<"$line")\" | $(field symbols) |" \
         "$(field matches) | $(field query_ms) |"
    echo "| same, index grown by copies | $(field grown_symbols) | $(field grown_matches) |" \
         "$(field grown_query_ms) |"
    echo
    echo "Index memory: $(field bytes) bytes for $(field symbols) symbols," \
         "$(field bytes_per_symbol) bytes per symbol, plus $(field path_bytes) bytes of paths."
}

# Go to Symbol's search over the folder's files copied to a million symbols (each copy's
# names their own), beside the substring search it replaced, for the first 1, 2, 3 and 6
# characters of two queries: afresh, and as the keystroke narrowed from the one before.
search_table() {
    local dir=$1 out
    out=$("$bench_bin" search "$dir" --runs "$runs")
    head -n 1 <<<"$out"
    echo
    echo "| query | substring matches | substring ms (CPU) | matches | afresh ms (CPU) |" \
         "keystroke ms (CPU) |"
    echo "|---|---|---|---|---|---|"
    tail -n +2 <<<"$out" | while read -r line; do
        f() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<" $line"; }
        q=$(sed -n 's/^query="\([^"]*\)".*/\1/p' <<<"$line")
        echo "| \"$q\" | $(f substring_matches) | $(f substring_ms) ($(f substring_cpu_ms)) |" \
             "$(f matches) | $(f search_ms) ($(f search_cpu_ms)) |" \
             "$(f keystroke_ms) ($(f keystroke_cpu_ms))$([[ $(f narrowed) == 1 ]] && echo ", narrowed") |"
    done
}

# The structural plus the line difference of two files (nuvrel-bench diff).
time_diff() {
    "$bench_bin" diff "$1" "$2" --runs "$runs" | sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p'
}

# --- a Git repository ----------------------------------------------------------------------

# bench/out/gitrepo: 400 modules of the standard library that python3 accepts (sorted by
# path, with their folders), committed and tagged `base`; then a commit tagged `edited` that
# touches every second one (200 files): a function added at the end and, where there is one,
# a method's `return` line changed. Its objects are packed.
make_git_repo() {
    local repo=$out/gitrepo
    if git -C "$repo" rev-parse -q --verify edited >/dev/null 2>&1; then return; fi
    rm -rf "$repo"
    mkdir -p "$repo"
    python3 - "$stdlib" "$repo" <<'PY'
import ast, glob, os, sys
stdlib, repo = sys.argv[1], sys.argv[2]
taken = 0
for path in sorted(glob.glob(os.path.join(stdlib, "**", "*.py"), recursive=True)):
    if taken == 400:
        break
    try:
        data = open(path, "rb").read()
        ast.parse(data.decode("utf-8"), feature_version=(3, 8))
    except Exception:
        continue
    target = os.path.join(repo, os.path.relpath(path, stdlib))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    open(target, "wb").write(data)
    taken += 1
PY
    local git=(git -C "$repo" -c user.name=bench -c user.email=bench@localhost)
    "${git[@]}" init -q
    "${git[@]}" add -A
    "${git[@]}" commit -q -m base
    "${git[@]}" tag base
    python3 - "$repo" <<'PY'
import subprocess, sys
repo = sys.argv[1]
files = subprocess.run(["git", "-C", repo, "ls-files", "*.py"], capture_output=True,
                       text=True, check=True).stdout.split()
for name in files[::2]:
    path = repo + "/" + name
    text = open(path, "rb").read()
    text = text.replace(b"\n        return ", b"\n        return  ", 1)
    text += b"\n\ndef added_by_the_benchmark():\n    return None\n"
    open(path, "wb").write(text)
PY
    "${git[@]}" commit -q -a -m edited
    "${git[@]}" tag edited
    # Packed, as a repository that has lived a while is.
    "${git[@]}" gc -q
}

# The medians of a command run $runs times, its output and status dropped: "WALL CPU" in ms,
# CPU being user plus system time (what the command itself costs on a busy machine).
median_command_ms() {
    local TIMEFORMAT='%R %U %S' i
    for ((i = 0; i < runs; i++)); do
        { time "$@" >/dev/null 2>&1 || true; } 2>&1
    done | awk '{ w[NR] = $1 * 1000; c[NR] = ($2 + $3) * 1000 }
                function median(a, n,   i, j, t) {
                    for (i = 1; i <= n; i++)
                        for (j = i + 1; j <= n; j++)
                            if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
                }
                END { printf "%.0f %.0f", median(w, NR), median(c, NR) }'
}

# `nuvrel-outline --git-diff base edited` beside `git diff --stat` over the same commit, and
# its two parts timed apart on one thread (nuvrel-bench git-diff).
git_diff_table() {
    local repo=$out/gitrepo outline=$PWD/build/bin/nuvrel-outline line ours one git
    cmake --build build -j2 --target nuvrel-outline >/dev/null
    ours=($(cd "$repo" && median_command_ms "$outline" --git-diff base edited))
    one=($(cd "$repo" && median_command_ms "$outline" --git-diff --jobs 1 base edited))
    git=($(median_command_ms git -C "$repo" diff --stat base edited))
    line=$("$bench_bin" git-diff "$repo" base edited --runs "$runs")
    field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$line"; }
    echo "| base..edited: $(field files) Python files, $(field changes) changes |" \
         "median ms | CPU ms | CPU / git diff --stat |"
    echo "|---|---|---|---|"
    echo "| git diff --stat base edited | ${git[0]} | ${git[1]} | 1.0 |"
    echo "| nuvrel-outline --git-diff base edited ($(nproc) jobs) | ${ours[0]} | ${ours[1]} |" \
         "$(ratio "${ours[1]}" "${git[1]}") |"
    echo "| same, --jobs 1 | ${one[0]} | ${one[1]} | $(ratio "${one[1]}" "${git[1]}") |"
    echo "| of which reading through libgit2 (nuvrel-bench git-diff, one thread) |" \
         "$(field read_median_ms) | $(field read_cpu_ms) |" \
         "$(ratio "$(field read_cpu_ms)" "${git[1]}") |"
    echo "| of which analysing and comparing (nuvrel-bench git-diff, one thread) |" \
         "$(field analyse_median_ms) | $(field analyse_cpu_ms) |" \
         "$(ratio "$(field analyse_cpu_ms)" "${git[1]}") |"
}

# bench/out/historyrepo: 1,000 commits (made with git fast-import) of a module of about
# 150 KB (inspect.py and a generated class of 300 methods) and a small second module; one
# method, Generated.target, changes in every third commit, another method or the second
# module in the others.
make_history_repo() {
    local repo=$out/historyrepo
    if git -C "$repo" rev-parse -q --verify HEAD~999 >/dev/null 2>&1; then return; fi
    rm -rf "$repo"
    git init -q "$repo"
    python3 - "$stdlib/inspect.py" <<'PY' | git -C "$repo" fast-import --quiet
import sys
base = open(sys.argv[1], encoding="utf-8").read()

def module(target, other):
    lines = [base, "", "class Generated:"]
    for k in range(300):
        name = "target" if k == 150 else "m%d" % k
        value = target if k == 150 else (other if k == 7 else k)
        lines += ["    def %s(self, a, b=None):" % name,
                  "        total = a + %d" % value,
                  "        if b is not None:",
                  "            total += b",
                  "        return total", ""]
    return "\n".join(lines) + "\n"

out = sys.stdout.buffer
def blob(path, text):
    data = text.encode("utf-8")
    out.write(b"M 100644 inline %s\ndata %d\n" % (path.encode(), len(data)) + data + b"\n")

target = other = small = 0
for n in range(1000):
    if n % 3 == 0:
        target += 1
    elif n % 3 == 1:
        other += 1
    else:
        small += 1
    message = ("commit %d\n" % n).encode()
    out.write(b"commit refs/heads/main\n")
    out.write(b"committer Bench <bench@localhost> %d +0000\n" % (1000000000 + 60 * n))
    out.write(b"data %d\n%s" % (len(message), message))
    if n == 0 or n % 3 != 2:
        blob("mod.py", module(target, other))
    if n == 0:
        # git log -L :NAME: finds Python definitions by the python diff driver's pattern.
        blob(".gitattributes", "*.py diff=python\n")
    if n == 0 or n % 3 == 2:
        blob("small.py", "def small():\n    return %d\n" % small)
    out.write(b"\n")
PY
    git -C "$repo" symbolic-ref HEAD refs/heads/main
    git -C "$repo" reset -q --hard  # git log -L reads .gitattributes from the work tree
    git -C "$repo" gc -q
}

# `nuvrel-outline --history` of the method that changes beside `git log -L`, and
# `--git-log` of the 1,000 commits beside `git log -p --stat`, on bench/out/historyrepo.
history_table() {
    make_history_repo
    local repo=$out/historyrepo outline=$PWD/build/bin/nuvrel-outline history lines log patch
    history=($(cd "$repo" && median_command_ms "$outline" --history mod.py Generated.target))
    lines=($(median_command_ms git -C "$repo" log -L :target:mod.py))
    log=($(cd "$repo" && median_command_ms "$outline" --git-log))
    patch=($(median_command_ms git -C "$repo" log -p --stat))
    echo "What happened to a method, on a repository of 1,000 commits of a 150 KB module" \
         "(the method changed in 334):"
    echo
    echo "| command | median ms | CPU ms | CPU / git's |"
    echo "| --- | --- | --- | --- |"
    echo "| git log -L :target:mod.py | ${lines[0]} | ${lines[1]} | 1.0 |"
    echo "| nuvrel-outline --history mod.py Generated.target | ${history[0]} |" \
         "${history[1]} | $(ratio "${history[1]}" "${lines[1]}") |"
    echo "| git log -p --stat | ${patch[0]} | ${patch[1]} | 1.0 |"
    echo "| nuvrel-outline --git-log | ${log[0]} | ${log[1]} | $(ratio "${log[1]}" "${patch[1]}") |"
}

# --- memory --------------------------------------------------------------------------------

# The parse's own peak memory in KB, the same way for both: peak resident size during the
# parse minus the resident size just before it, with the peak reset (Linux clear_refs)
# after the file was read.
memory_ours() { "$bench_bin" parse "$1" --memory | sed -n 's/.* peak_kb=\([0-9-]*\).*/\1/p'; }

memory_python() {
    python3 - "$1" <<'PY'
import ast, re, sys
def status_kb(field):
    with open("/proc/self/status") as f:
        return int(re.search(field + r":\s+(\d+)", f.read()).group(1))
data = open(sys.argv[1], "rb").read()
text = data.decode("utf-8-sig").replace("\r\n", "\n").replace("\r", "\n")
del data
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status_kb("VmRSS")
tree = ast.parse(text, feature_version=(3, 8))
print(status_kb("VmHWM") - before)
PY
}

# --- report --------------------------------------------------------------------------------

# A / B to DIGITS decimals (1 unless given).
ratio() {
    awk -v a="$1" -v b="$2" -v d="${3:-1}" \
        'BEGIN { if (b > 0) printf "%.*f", d, a / b; else print "-" }'
}
mbps() { awk -v bytes="$1" -v ms="$2" 'BEGIN { printf "%.1f", bytes / 1e6 / (ms / 1000) }'; }

time_table() {
    echo "| input | MB | tool | median ms | MB/s | time / ours |"
    echo "|---|---|---|---|---|---|"
    for file in "$@"; do
        local bytes ours ms
        bytes=$(stat -c %s "$file")
        ours=$(time_ours "$file")
        for tool in "${TOOLS[@]}"; do
            if [[ $tool == ours ]]; then ms=$ours; else ms=$("time_$tool" "$file"); fi
            [[ $tool == python ]] && PYTHON_MS[$file]=$ms
            printf "| %s | %.2f | %s | %s | %s | %s |\n" "$(basename "$file")" \
                "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$tool" "$ms" \
                "$(mbps "$bytes" "$ms")" "$(ratio "$ms" "$ours")"
        done
    done
}

memory_table() {
    local file=$1 ours python
    ours=$(memory_ours "$file")
    python=$(memory_python "$file")
    echo "| $(basename "$file") | parse's peak memory | / ours |"
    echo "|---|---|---|"
    echo "| ours | ${ours} KB | 1.0 |"
    echo "| python3 ast.parse | ${python} KB | $(ratio "$python" "$ours") |"
}

# ast.parse's median per input, kept by time_table for the refresh table.
declare -A PYTHON_MS

# The main window's refresh per keystroke beside python3's bare ast.parse of the same text
# (measured once, in time_table), and how the refresh grows with the text's size.
refresh_table() {
    echo "| input | MB | refresh median ms | python3 ast.parse ms | refresh / ast.parse |"
    echo "|---|---|---|---|---|"
    local file bytes ms
    for file in "$@"; do
        bytes=$(stat -c %s "$file")
        ms=$(time_refresh "$file")
        printf "| %s | %.2f | %s | %s | %s |\n" "$(basename "$file")" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$ms" "${PYTHON_MS[$file]:--}" \
            "$(awk -v a="$ms" -v b="${PYTHON_MS[$file]:-0}" \
                'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    done
    local full half full_bytes half_bytes
    full=$(time_refresh "$out/concat.py")
    half=$(time_refresh "$out/half.py")
    full_bytes=$(stat -c %s "$out/concat.py")
    half_bytes=$(stat -c %s "$out/half.py")
    echo
    echo "Linearity (refresh): half.py in $half ms, concat.py in $full ms;" \
         "size x$(ratio "$full_bytes" "$half_bytes"), time x$(ratio "$full" "$half")."
}

# Minimum times on half, full and double size, taken in alternation over several rounds: on
# a shared machine the least disturbed runs show the trend, and alternating spreads the
# disturbance over all three.
linearity() {
    local names=(half concat double) best=(0 0 0) t i
    for _ in 1 2 3 4 5; do
        for i in 0 1 2; do
            t=$(time_bench parse "$out/${names[i]}.py" min_ms)
            best[i]=$(awk -v a="${best[i]}" -v b="$t" 'BEGIN { print (a == 0 || b < a) ? b : a }')
        done
    done
    echo "| input | MB | fastest ms | MB/s | ms per MB |"
    echo "|---|---|---|---|---|"
    for i in 0 1 2; do
        local mb
        mb=$(awk -v b="$(stat -c %s "$out/${names[i]}.py")" 'BEGIN { print b / 1e6 }')
        printf "| %s.py | %.2f | %s | %.1f | %s |\n" "${names[i]}" "$mb" "${best[i]}" \
            "$(awk -v mb="$mb" -v ms="${best[i]}" 'BEGIN { print mb / (ms / 1000) }')" \
            "$(ratio "${best[i]}" "$mb")"
    done
}

# The incremental parse of a one-character edit beside a full parse, on the first 0.2, 1, 2
# and 5 MB of concat.py; processor time of the thread, so the machine's other work is left out.
incremental_table() {
    echo "| MB | full parse ms | edit median ms | edit worst ms | bytes parsed | full / edit |" \
         "bracket opened ms |"
    echo "|---|---|---|---|---|---|---|"
    "$bench_bin" incremental "$out/concat.py" --runs "$((runs * 4))" | while read -r line; do
        local bytes full edit
        bytes=$(sed -n 's/^incremental bytes=\([0-9]*\) .*/\1/p' <<<"$line")
        full=$(sed -n 's/.* full_ms=\([^ ]*\).*/\1/p' <<<"$line")
        edit=$(sed -n 's/.* edit_median_ms=\([^ ]*\).*/\1/p' <<<"$line")
        printf "| %.2f | %s | %s | %s | %s | %s | %s |\n" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$full" "$edit" \
            "$(sed -n 's/.* edit_max_ms=\([^ ]*\).*/\1/p' <<<"$line")" \
            "$(sed -n 's/.* edit_parsed_bytes=\([^ ]*\).*/\1/p' <<<"$line")" \
            "$(ratio "$full" "$edit" 0)" \
            "$(sed -n 's/.* bracket_median_ms=\([^ ]*\).*/\1/p' <<<"$line")"
    done
}

analyse_table() {
    echo "| input | MB | analysis | median ms | MB/s | time / ours |"
    echo "|---|---|---|---|---|---|"
    for file in "$@"; do
        local bytes ours py mb
        bytes=$(stat -c %s "$file")
        mb=$(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }')
        ours=$(time_analyse "$file")
        py=$(time_analyse_python "$file")
        echo "| $(basename "$file") | $mb | ours | $ours | $(mbps "$bytes" "$ours") | 1.0 |"
        echo "| $(basename "$file") | $mb | python3 + model | $py | $(mbps "$bytes" "$py") |" \
             "$(ratio "$py" "$ours") |"
    done
}

analyse_linearity() {
    local full half full_bytes half_bytes
    full=$(time_bench analyse "$out/concat.py" min_ms)
    half=$(time_bench analyse "$out/half.py" min_ms)
    full_bytes=$(stat -c %s "$out/concat.py")
    half_bytes=$(stat -c %s "$out/half.py")
    echo "Linearity (analyse, fastest runs): half.py $(mbps "$half_bytes" "$half") MB/s in $half ms," \
         "concat.py $(mbps "$full_bytes" "$full") MB/s in $full ms;" \
         "size x$(ratio "$full_bytes" "$half_bytes"), time x$(ratio "$full" "$half")."
}

# concat.py against edited.py (50 scattered edits), beside one keystroke's refresh of
# concat.py in the main window, alternating so all see the same load; the middle of three
# rounds. Then typing in the compare window with Show Differences on (diff-edit): the
# keystroke alone, and the comparison after the pause.
diff_table() {
    local diff=() refresh=() key=() compare=() i line
    for i in 1 2 3; do
        diff+=("$(time_diff "$out/concat.py" "$out/edited.py")")
        refresh+=("$(time_refresh "$out/concat.py")")
        line=$("$bench_bin" diff-edit "$out/concat.py" "$out/edited.py" --runs "$runs" \
               2>/dev/null)
        key+=("$(sed -n 's/.* keystroke_median_ms=\([0-9.]*\).*/\1/p' <<<"$line")")
        compare+=("$(sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p' <<<"$line")")
    done
    middle() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
    local d r k c
    d=$(middle "${diff[@]}")
    r=$(middle "${refresh[@]}")
    k=$(middle "${key[@]}")
    c=$(middle "${compare[@]}")
    echo "| concat.py against edited.py | median ms | / refresh |"
    echo "|---|---|---|"
    echo "| refresh (main window, one keystroke in concat.py) | $r | 1.00 |"
    for row in "nuvrel-bench diff (structural + line difference)@$d" \
               "compare window: one keystroke, Show Differences on@$k" \
               "compare window: comparison after the pause@$c"; do
        echo "| ${row%@*} | ${row##*@} |" \
             "$(awk -v a="${row##*@}" -v b="$r" \
                 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }') |"
    done
}

# Select File on a file at the editor's size limit, with Live Update off and on: the load
# (click to first paint), the longest the event loop then stays busy (a 10 ms watchdog
# timer, over 3 s) and, with Live Update, one keystroke. Wall time, with the GUI thread's
# processor time in brackets (on a busy machine the wall time also counts other processes).
load_table() {
    echo "| input | MB | Live Update | load ms | longest stall ms | keystroke ms |"
    echo "|---|---|---|---|---|---|"
    local file line live
    for file in "$@"; do
        for live in off on; do
            line=$("$bench_bin" load "$file" --seconds 3 $([[ $live == on ]] && echo --live))
            printf "| %s | %.2f | %s | %s | %s | %s |\n" "$(basename "$file")" \
                "$(awk -v b="$(stat -c %s "$file")" 'BEGIN { print b / 1e6 }')" "$live" \
                "$(load_field load_ms "$line")" "$(load_field max_stall_ms "$line")" \
                "$(load_field keystroke_ms "$line")"
        done
    done
}

# Select File of the file at the editor's size limit 16 times, then 12 times each undone at
# once: the resident size after each load, and the growth from the first to the last. The
# undo history of loads is bounded, so both level off.
reloads_table() {
    local file=$1
    echo "| input | loads | resident MB after each | growth MB |"
    echo "|---|---|---|---|"
    local line
    for args in "--times 16" "--times 12 --undo"; do
        # shellcheck disable=SC2086
        line=$("$bench_bin" reloads "$file" $args 2>/dev/null)
        printf "| %s | %s | %s | %s |\n" "$(basename "$file")" "$args" \
            "$(sed -n 's/^[^:]*: \(.*\) MB;.*/\1/p' <<<"$line")" \
            "$(sed -n 's/.*growth_mb=\([0-9-]*\).*/\1/p' <<<"$line")"
    done
}

# Load Project on 100 files at the project's top (shown in the panel) that a thread rewrites
# every 50 ms for 20 s: how often the window froze for over 100 ms, the longest freeze, and
# the processor time the window's thread spent following the changes.
churn_table() {
    local line
    line=$("$bench_bin" churn --files 100 --every 50 --seconds 20 2>/dev/null)
    echo "| files rewritten every 50 ms, 20 s | freezes over 100 ms | longest ms (cpu) | GUI thread cpu ms |"
    echo "|---|---|---|---|"
    printf "| 100 | %s | %s (%s) | %s |\n" \
        "$(sed -n 's/.*stalls_over_100ms=\([0-9]*\).*/\1/p' <<<"$line")" \
        "$(sed -n 's/.*longest_ms=\([0-9]*\).*/\1/p' <<<"$line")" \
        "$(sed -n 's/.*longest_ms=[0-9]* (cpu \([0-9]*\)).*/\1/p' <<<"$line")" \
        "$(sed -n 's/.*gui_cpu_ms=\([0-9]*\).*/\1/p' <<<"$line")"
}

# "X (Y)" from a field "NAME=X (cpu Y)" of nuvrel-bench load's line, or "-".
load_field() {
    local value
    value=$(sed -n "s/.* $1=\([0-9]*\) (cpu \([0-9]*\)).*/\1 (\2)/p" <<<"$2")
    echo "${value:--}"
}

# Python highlighting and line numbers (on, as at start-up) beside both off (--plain), in the
# same run: a keystroke's refresh on _pydecimal.py (6,425 lines; typing starts once the text
# is coloured through), Select File on the file at the editor's size limit (load, then the
# longest stall of the event loop afterwards), and a larger text put into the editor whole
# (--direct, as a paste would; no analysis).
highlight_table() {
    local key=$1 big=$2 huge=$3 kp kh lp lh dp dh
    local median='s/.* median_ms=\([0-9.]*\).*/\1/p'
    kp=$("$bench_bin" refresh "$key" --runs "$runs" --plain | sed -n "$median")
    kh=$("$bench_bin" refresh "$key" --runs "$runs" | sed -n "$median")
    lp=$("$bench_bin" load "$big" --seconds 3 --plain)
    lh=$("$bench_bin" load "$big" --seconds 3)
    dp=$("$bench_bin" load "$huge" --seconds 3 --direct --plain)
    dh=$("$bench_bin" load "$huge" --seconds 3 --direct)
    echo "| measure | input | plain | highlighting, line numbers |"
    echo "|---|---|---|---|"
    echo "| keystroke refresh median ms | $(basename "$key") | $kp | $kh" \
         "($(awk -v a="$kh" -v b="$kp" 'BEGIN { printf "%+.3f", a - b }')) |"
    echo "| load ms | $(basename "$big") | $(load_field load_ms "$lp") |" \
         "$(load_field load_ms "$lh") |"
    echo "| longest stall after the load ms | $(basename "$big") |" \
         "$(load_field max_stall_ms "$lp") | $(load_field max_stall_ms "$lh") |"
    echo "| text put in whole ms | $(basename "$huge") | $(load_field load_ms "$dp") |" \
         "$(load_field load_ms "$dh") |"
}

# One keystroke's refresh on module.py with highlighting and line numbers off (--plain) and
# on, in alternating rounds: the median wall time and the GUI thread's processor time of each,
# and what highlighting and line numbers add.
keystroke_table() {
    local file=$1 round plain lit
    field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$2"; }
    echo "| round | plain ms (cpu) | highlighting, line numbers ms (cpu) | added ms (cpu) |"
    echo "|---|---|---|---|"
    for round in 1 2 3; do
        plain=$("$bench_bin" refresh "$file" --runs "$runs" --plain)
        lit=$("$bench_bin" refresh "$file" --runs "$runs")
        echo "| $round | $(field median_ms "$plain") ($(field cpu_median_ms "$plain")) |" \
             "$(field median_ms "$lit") ($(field cpu_median_ms "$lit")) |" \
             "$(awk -v a="$(field median_ms "$lit")" -v b="$(field median_ms "$plain")" \
                 -v c="$(field cpu_median_ms "$lit")" -v d="$(field cpu_median_ms "$plain")" \
                 'BEGIN { printf "%+.2f (%+.2f)", a - b, c - d }') |"
    done
}

# Finding one's way in the tree: one filter keystroke (a three-letter filter applied and
# cleared), and the refresh with Follow Cursor and Keep Expanded Entries on beside the plain
# one, in the same run.
navigation_table() {
    echo "| input | entries | filter keystroke ms | refresh ms | refresh, both options ms |" \
         "options / plain |"
    echo "|---|---|---|---|---|---|"
    local file entries filter plain both
    for file in "$@"; do
        entries=$("$bench_bin" filter "$file" --runs 1 | sed -n 's/.* entries=\([0-9]*\).*/\1/p')
        filter=$(time_bench filter "$file")
        plain=$(time_refresh "$file")
        both=$("$bench_bin" refresh "$file" --navigation --runs "$runs" |
               sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p')
        echo "| $(basename "$file") | $entries | $filter | $plain | $both |" \
             "$(ratio "$both" "$plain") |"
    done
}

# Show Real Nesting: one keystroke's refresh with the option on beside it off, in the same
# run, with the entries each tree holds (by real nesting it lists more: module and nested
# functions, async definitions, attributes, every function's variables).
nesting_table() {
    echo "| input | entries off | entries on | refresh off ms | refresh on ms | on / off |"
    echo "|---|---|---|---|---|---|"
    local file off on
    field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$2"; }
    for file in "$@"; do
        off=$("$bench_bin" refresh "$file" --runs "$runs")
        on=$("$bench_bin" refresh "$file" --nesting --runs "$runs")
        echo "| $(basename "$file") | $(field entries "$off") | $(field entries "$on") |" \
             "$(field median_ms "$off") | $(field median_ms "$on") |" \
             "$(awk -v a="$(field median_ms "$on")" -v b="$(field median_ms "$off")" \
                'BEGIN { printf "%.2f", a / b }') |"
    done
}

build
make_inputs
make_limit_input
make_module_input
make_git_repo
echo "Runs per measurement: $runs ($(nproc) cores, $(uname -m))."
echo
time_table "$stdlib/_pydecimal.py" "$out/concat.py"
echo
refresh_table "$stdlib/_pydecimal.py" "$out/concat.py"
echo
echo "Linearity (ours):"
echo
linearity
echo
incremental_table
echo
memory_table "$out/concat.py"
echo
analyse_table "$stdlib/_pydecimal.py" "$out/concat.py"
echo
analyse_linearity
echo
diff_table
echo
load_table "$stdlib/_pydecimal.py" "$out/limit.py"
echo
reloads_table "$out/limit.py"
echo
churn_table
echo
navigation_table "$stdlib/_pydecimal.py" "$out/concat.py"
echo
nesting_table "$stdlib/_pydecimal.py" "$out/concat.py"
echo
index_table "$stdlib"
echo
make_small_modules
index_table "$out/small"
echo
search_table "$stdlib"
echo
highlight_table "$stdlib/_pydecimal.py" "$out/limit.py" "$out/concat.py"
echo
keystroke_table "$out/module.py"
git_diff_table
echo
history_table
