// The compile pipeline: input texts to one SQL statement.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/compile_result.h"
#include "engine/engine_error.h"
#include "engine/query/query_request.h"
#include "engine/semantic_layer.h"
#include "engine/sql_generator/explanation.h"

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
// With `explanation`, how the query is answered is noted there as well.
TextResult<CompileResult> compile_pipeline(const CompileInputs& inputs, Explanation* explanation = nullptr);

// The first half of a compile: every text read, the dialect known, the layer built and validated
// (the query text is not read).
TextResult<SemanticLayer> build_layer_from_texts(const CompileInputs& inputs);

// The second half: a read query against a built layer (induced measures, the row limit,
// generation, the reference check, the restored measure names).
// With `explanation`, how the query is answered is noted there as well.
Result<CompileResult> compile_query(const SemanticLayer& layer, QueryRequest request,
                                    Explanation* explanation = nullptr);

}  // namespace tessera
