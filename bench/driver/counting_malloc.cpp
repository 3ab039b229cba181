// Linked only into tessera_bench_memory: glibc's allocator wrapped so that the bytes in use and
// their peak are known. Every allocation of the process (libyaml's, the C++ library's) passes here.
#include <malloc.h>

#include <cstddef>

#include "counting_malloc.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

void* counted(void* pointer) {
    if (pointer) {
        live_bytes += malloc_usable_size(pointer);
        if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    }
    return pointer;
}

void uncount(void* pointer) {
    if (pointer) live_bytes -= malloc_usable_size(pointer);
}

}  // namespace

namespace tessera_bench {

std::size_t bytes_in_use() {
    return live_bytes;
}

void reset_peak() {
    peak_bytes = live_bytes;
}

std::size_t peak() {
    return peak_bytes;
}

}  // namespace tessera_bench

extern "C" {

void* malloc(std::size_t size) {
    return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
    return counted(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size) {
    uncount(pointer);
    void* moved = __libc_realloc(pointer, size);
    if (!moved && size != 0 && pointer) {
        counted(pointer);  // the old block is still there
        return nullptr;
    }
    return counted(moved);
}

void free(void* pointer) {
    uncount(pointer);
    __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* pointer = counted(__libc_memalign(alignment, size));
    if (!pointer) return 12;  // ENOMEM
    *out = pointer;
    return 0;
}

}  // extern "C"
