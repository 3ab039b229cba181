// Reading one topic text into a Topic.
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "schema/models/topic.h"

namespace tessera {

TextResult<Topic> read_topic(std::string_view text);

}  // namespace tessera
