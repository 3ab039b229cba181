// Reading one topic text into a Topic.
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "util/node.h"
#include "schema/models/topic.h"

namespace tessera {

// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<Topic> read_topic(std::string_view text, Document& document);

}  // namespace tessera
