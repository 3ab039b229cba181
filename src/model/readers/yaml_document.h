// Reading one YAML text into a flat node array with positions and scalar styles.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/engine_error.h"
#include "base/node.h"

namespace tessera {

// Deepest nesting of sequences and mappings a document may have, aliases included.
inline constexpr std::size_t kMaxYamlDepth = 128;

// Reads a text that holds exactly one YAML document, in one pass over the parser's events.
// Plain scalars resolve by the YAML 1.2 core schema (null, booleans, integers, floats,
// else strings); quoted and block scalars, and scalars tagged `!!str`, stay strings.
// Aliases are expanded into copies of their anchored node, within a budget proportional to
// the text ("repetition limit exceeded") and within the nesting limit ("recursion limit
// exceeded"). Errors are texts: libyaml's own problem with its position, "EOF while parsing
// a value" for a text without a document, or "deserializing from YAML containing more than
// one document is not supported".
// The document is cleared first, so that one document's memory serves every text of a call.
TextResult<void> read_yaml_document(std::string_view text, Document& document);
TextResult<Document> read_yaml_document(std::string_view text);

// The same reading, several times faster where rapidyaml reads the text (most model files),
// without positions there: the nodes' marks are unset and document.has_marks() is false. The
// texts it declines (see rapidyaml_reader.h) and every text that does not read are read by
// read_yaml_document, so a failure is the same message.
TextResult<void> read_yaml_document_unmarked(std::string_view text, Document& document);

// Reads the text and then its record with `read_root` (a function of the root node that returns
// a TextResult). A record that fails on a document without marks is read again, from the text
// read with its marks, so that the message names the position.
template <class ReadRoot>
auto read_yaml_record(std::string_view text, Document& document, ReadRoot read_root)
    -> decltype(read_root(document.root())) {
    RETURN_IF_ERROR(read_yaml_document_unmarked(text, document));
    auto record = read_root(document.root());
    if (record || document.has_marks()) return record;
    RETURN_IF_ERROR(read_yaml_document(text, document));
    return read_root(document.root());
}

// Resolves a plain scalar's text by the core schema, setting the node's kind and value.
void resolve_plain_scalar(Node& node);

}  // namespace tessera
