// A libyaml parser whose input buffers fit the text it reads.
#pragma once

#include <yaml.h>

#include <cstddef>

namespace tessera {

// Initialises `parser` as yaml_parser_initialize does, but with input buffers sized to a text of
// `text_size` bytes instead of the fixed 16 KiB raw and 48 KiB decoded buffers, which are most of
// what a small model's compile holds. Larger texts get libyaml's own sizes. With a libyaml other
// than 0.2, whose parser fields this relies on, it is yaml_parser_initialize itself.
// Returns false when memory runs out; the parser is then left as yaml_parser_delete leaves it.
bool initialize_sized_yaml_parser(yaml_parser_t& parser, std::size_t text_size);

}  // namespace tessera
