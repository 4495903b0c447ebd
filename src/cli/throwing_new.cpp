// operator new as the standard has it: when memory runs out it calls the new handler, if one
// is set, and otherwise throws std::bad_alloc, which each mode can catch and report. The
// mimalloc library the program links (built as C) replaces operator new with one that
// aborts instead, and a definition in the program itself comes before the library's.
// Allocation still goes to mimalloc, through malloc; delete frees there too.

#include <cstdlib>
#include <new>

// AddressSanitizer brings its own operator new and delete, and tells a block from malloc
// freed by its delete as a mismatch; its new reports running out of memory itself.
#ifndef __SANITIZE_ADDRESS__

namespace {

void *allocate(std::size_t size)
{
    if (size == 0)
        size = 1;
    for (;;) {
        if (void *block = std::malloc(size))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}

void *operator new[](std::size_t size)
{
    return allocate(size);
}

#endif  // __SANITIZE_ADDRESS__
