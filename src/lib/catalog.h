// The catalog listing and the validation entry.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "util/value.h"

namespace tessera {

using TextList = std::vector<std::string>;

// An array of catalog entry objects, or the first reading failure.
TextResult<Value> catalog_list(const TextList& views, const std::optional<TextList>& topics,
                               const std::optional<TextList>& motifs, const std::optional<TextList>& queries);

// Reading failures and the validator's message, without a kind prefix.
std::expected<void, std::string> validate_entry(const TextList& views, const std::optional<TextList>& topics);

}  // namespace tessera
