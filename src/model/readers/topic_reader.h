// Reading one topic text into a Topic.
#pragma once

#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "base/node.h"
#include "model/readers/record_reader.h"
#include "model/records/topic.h"

namespace tessera {

// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<Topic> read_topic(std::string_view text, Document& document);
// The same, and the keys it skipped replace the contents of `unknown_keys` when it succeeds.
TextResult<Topic> read_topic_noting_unknown_keys(std::string_view text, Document& document,
                                                 std::vector<UnknownKey>* unknown_keys);

}  // namespace tessera
