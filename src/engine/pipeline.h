// The compile pipeline: input texts to one SQL statement.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/compile_result.h"
#include "engine/engine_error.h"

namespace tessera {

struct CompileInputs {
    std::vector<std::string> views;
    std::string query;
    std::string dialect;
    std::optional<std::vector<std::string>> topics;
    std::optional<std::vector<std::string>> motifs;
    std::optional<std::vector<std::string>> queries;
};

inline constexpr std::uint64_t DEFAULT_LIMIT = 10000;

// On failure the text raised to Python: plain reading messages, or an EngineError's display text.
TextResult<CompileResult> compile_pipeline(const CompileInputs& inputs);

}  // namespace tessera
