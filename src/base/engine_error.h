// The one error type of the engine and the result type that carries it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tessera {

enum class ErrorKind { SchemaError, QueryError, JoinError, SqlGenerationError };

struct EngineError {
    ErrorKind kind;
    std::string message;

    // "Schema error: ...", "Query error: ...", "Join error: ...", "SQL generation error: ...".
    std::string display() const;
};

template <class T>
using Result = std::expected<T, EngineError>;

// Reading errors of input texts are plain texts, without a kind.
template <class T>
using TextResult = std::expected<T, std::string>;

inline std::unexpected<EngineError> make_error(ErrorKind kind, std::string message) {
    return std::unexpected(EngineError{kind, std::move(message)});
}
inline std::unexpected<EngineError> query_error(std::string message) {
    return make_error(ErrorKind::QueryError, std::move(message));
}
inline std::unexpected<EngineError> schema_error(std::string message) {
    return make_error(ErrorKind::SchemaError, std::move(message));
}
inline std::unexpected<EngineError> join_error(std::string message) {
    return make_error(ErrorKind::JoinError, std::move(message));
}
inline std::unexpected<EngineError> sql_error(std::string message) {
    return make_error(ErrorKind::SqlGenerationError, std::move(message));
}
inline std::unexpected<std::string> text_error(std::string message) {
    return std::unexpected(std::move(message));
}

}  // namespace tessera

#define TESSERA_CONCAT_INNER(a, b) a##b
#define TESSERA_CONCAT(a, b) TESSERA_CONCAT_INNER(a, b)

// TRY(auto x, expr): evaluates expr (a std::expected); on failure returns its error
// from the enclosing function, otherwise binds the value to x.
#define TRY(decl, expr) TESSERA_TRY_IMPL(decl, expr, TESSERA_CONCAT(tessera_try_, __LINE__))
#define TESSERA_TRY_IMPL(decl, expr, tmp)                    \
    auto tmp = (expr);                                       \
    if (!tmp) return std::unexpected(std::move(tmp).error()); \
    decl = std::move(*tmp)

// RETURN_IF_ERROR(expr): for results whose value is not needed.
#define RETURN_IF_ERROR(expr)                                                          \
    do {                                                                               \
        auto tessera_rie = (expr);                                                     \
        if (!tessera_rie) return std::unexpected(std::move(tessera_rie).error());      \
    } while (0)
