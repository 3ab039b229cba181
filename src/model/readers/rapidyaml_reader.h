// The fast path of the YAML reader: rapidyaml's parser, for the texts where it reads what
// libyaml reads.
#pragma once

#include <string_view>

#include "base/node.h"

namespace tessera {

enum class FastRead { Read, Declined };

// Reads the text into the document with rapidyaml, leaving every node's marks unset; the
// document's nodes, kinds, values and styles are those libyaml's reading gives. Declines (and
// the document is then to be read again) where that cannot be vouched for: a text that libyaml
// would refuse or might read otherwise (a byte libyaml refuses, a tab, a carriage return, a line
// break outside ASCII, a byte order mark, a directive, an explicit document marker, a tag, a
// key other than a short scalar on one line, an anchor), an
// error of rapidyaml's, or an error of the tree built (aliases, nesting), whose message needs
// marks.
FastRead read_yaml_with_rapidyaml(std::string_view text, Document& document);

}  // namespace tessera
