/*
 * Builds the text shown for an error by putting the label of its kind before the message.
 */
#include "base/engine_error.h"

namespace tessera {

namespace {

std::string_view prefix(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::SchemaError: return "Schema error: ";
        case ErrorKind::QueryError: return "Query error: ";
        case ErrorKind::JoinError: return "Join error: ";
        case ErrorKind::SqlGenerationError: return "SQL generation error: ";
    }
    // Reached only by a value outside the enumerators, which then shows its message without a
    // label.
    return "";
}

}  // namespace

std::string EngineError::display() const {
    std::string_view p = prefix(kind);
    std::string out;
    out.reserve(p.size() + message.size());
    out.append(p);
    out.append(message);
    return out;
}

}  // namespace tessera
