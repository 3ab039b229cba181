#include "schema/validation/validator.h"
#include <cstdio>
namespace tessera {
void write_warning_to_stderr(std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); std::fflush(stderr); }
std::expected<void, std::string> validate_schema(const SchemaInputs&, const WarningSink&) { return {}; }
}
