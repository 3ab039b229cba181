// One view text through the YAML reader, the view reader and the loader (labels, inheritance).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/readers/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> texts{std::string(reinterpret_cast<const char*>(data), size)};
    (void)tessera::load_views(texts);
    return 0;
}
