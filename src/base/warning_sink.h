// Where warning lines go: standard error in the module, a list in tests.
#pragma once

#include <functional>
#include <string_view>

namespace tessera {

// Receives each warning line, final line feed included.
using WarningSink = std::function<void(std::string_view)>;

// Writes to the process's standard error stream and flushes.
void write_warning_to_stderr(std::string_view line);

}  // namespace tessera
