#pragma once
// libgit2, set up once for the whole process on first use, its large blocks taken from the
// shared block cache. Every use of libgit2 calls this first; any thread.

namespace analysis {

void initLibgit2();

}  // namespace analysis
