// The catalog listing and the validation entry.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/value.h"
#include "model/records/motif.h"
#include "model/records/saved_query.h"
#include "model/records/topic.h"
#include "model/records/view.h"

namespace tessera {

using TextList = std::vector<std::string>;

// The catalog entries of loaded records, in catalog order (views with their members, topics,
// the built-in motifs, the custom motifs, saved queries).
Value catalog_value(const std::vector<View>& views, const std::vector<Topic>& topics, const std::vector<Motif>& motifs,
                    const std::vector<SavedQuery>& queries);

// An array of catalog entry objects, or the first reading failure.
TextResult<Value> catalog_list(const TextList& views, const std::optional<TextList>& topics,
                               const std::optional<TextList>& motifs, const std::optional<TextList>& queries);

// Reading failures and the validator's message, without a kind prefix.
std::expected<void, std::string> validate_entry(const TextList& views, const std::optional<TextList>& topics);

}  // namespace tessera
