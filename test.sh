#!/bin/bash
# Installs what is missing, builds, and runs every test on Qt's offscreen platform;
# then runs the tests again in a build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")"
# The test suite needs python3's own tests (differential parser test), the validators of
# the installed data files, dpkg-dev and file for the Debian package test, git to make the
# repositories that --git-diff is tested in, Neovim, the editor the language server is tried
# with end to end, and clang with its libFuzzer runtime for the parser's fuzz targets.
scripts/setup.sh libpython3.11-testsuite desktop-file-utils appstream groff-base dpkg-dev file \
    git neovim clang libclang-rt-14-dev
export QT_QPA_PLATFORM=offscreen NUVREL_REQUIRE_ORACLE=1
jobs=$(nproc 2>/dev/null || echo 2)

ctest --test-dir build --output-on-failure -j"$jobs"

# Sanitizer build: same tests, except the slow differential ones (their parser paths are
# covered by the table-driven tests and the fuzz target). It runs the portable scans, so
# those are built and tested too; test_scans checks they agree with the SSE2 ones.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUVREL_SANITIZE=ON \
    -DNUVREL_PORTABLE_SCANS=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE slow

# The parser's fuzz targets, 40 seconds each from the kept corpus: a crash, a hang or a broken
# invariant fails the run (docs/testing.md).
fuzz/run.sh 40
