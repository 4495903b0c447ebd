#pragma once
// Where the hand-vectorised scans (the lexer's, the UTF-8 check, the analysis's unit scans)
// take SSE2: on processors that have it, unless the build asks for the portable loops
// (cmake -DNUVREL_PORTABLE_SCANS=ON), which are what an ARM build runs. Every scan keeps
// both forms side by side, `portable` and `sse2`, and the sanitizer build of ./test.sh
// runs the portable ones, so both are compiled and tested; tests/test_scans.cpp checks
// that they agree.

#if defined(__SSE2__)
#include <emmintrin.h>
#define NUVREL_HAVE_SSE2 1
#if !defined(NUVREL_PORTABLE_SCANS)
#define NUVREL_SSE2_SCANS 1
#endif
#endif
