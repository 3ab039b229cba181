// Bytes held by the process's allocator, for the memory driver only.
#pragma once

#include <cstddef>

namespace tessera_bench {

std::size_t bytes_in_use();
void reset_peak();  // the peak restarts from the bytes now in use
std::size_t peak();

}  // namespace tessera_bench
