#include "lib/catalog.h"
namespace tessera {
TextResult<Value> catalog_list(const TextList&, const std::optional<TextList>&, const std::optional<TextList>&, const std::optional<TextList>&) { return Value(Array{}); }
std::expected<void, std::string> validate_entry(const TextList&, const std::optional<TextList>&) { return {}; }
}
