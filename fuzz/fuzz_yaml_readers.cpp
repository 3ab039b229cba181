// The two YAML readers side by side: wherever rapidyaml reads a text, libyaml reads it too and
// gives the same nodes (marks aside); anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/cpp/same_nodes.h"
#include "model/readers/rapidyaml_reader.h"
#include "model/readers/yaml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tessera::Document fast;
    if (tessera::read_yaml_with_rapidyaml(text, fast) != tessera::FastRead::Read) return 0;
    tessera::Document exact;
    auto read = tessera::read_yaml_document(text, exact);
    if (!read) {
        std::fprintf(stderr, "rapidyaml read a text that libyaml refuses: %s\n", read.error().c_str());
        std::abort();
    }
    const std::string difference = tessera::node_difference(fast, exact);
    if (!difference.empty()) {
        std::fprintf(stderr, "the readers differ at %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
