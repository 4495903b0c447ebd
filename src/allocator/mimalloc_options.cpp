// Compiled into each program that allocates through mimalloc.
//
// mimalloc gives freed memory back to the system 25 ms after it was freed (a segment's after
// 500 ms). Comparing two long texts or refreshing an index takes and frees tens of megabytes
// each time, a few hundred milliseconds apart while the user types, so each time every page
// was given back and then touched afresh, a page fault each: on a virtual machine, where a
// fault costs about 11 µs, that doubled the time from a key to its differences. Memory left
// unused for ten seconds still goes back.

#include <mimalloc.h>

namespace {

constexpr long kGiveBackAfterMs = 10000;

const bool configured = [] {
    mi_option_set(mi_option_decommit_delay, kGiveBackAfterMs);
    mi_option_set(mi_option_segment_decommit_delay, kGiveBackAfterMs);
    return true;
}();

}  // namespace
