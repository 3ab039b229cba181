// One query text through the strict JSON reader and the typed query reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/query/query_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tessera::read_query_json(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
