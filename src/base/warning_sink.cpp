#include "base/warning_sink.h"

#include <cstdio>

namespace tessera {

void write_warning_to_stderr(std::string_view line) {
    // A warning that cannot be written is dropped: warnings never change a call's outcome.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tessera
