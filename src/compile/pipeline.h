// The compile pipeline: input texts to one SQL statement.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "analysis/explanation.h"
#include "analysis/semantic_layer.h"
#include "base/engine_error.h"
#include "model/query/query_request.h"
#include "sql/compile_result.h"
#include "sql/dialect.h"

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

// "Unknown dialect: {name}" with the nearest name and every name, for a name that is none.
TextResult<Dialect> resolve_dialect(std::string_view name);

// The first half of a compile: every text read, the dialect known, the layer built and validated,
// in that order (the query text is not read).
TextResult<std::pair<SemanticLayer, Dialect>> build_layer_for_compile(const CompileInputs& inputs);

// Every text read and the layer built and validated, for any dialect (the query and dialect of
// `inputs` are not read): what a prepared model holds.
TextResult<SemanticLayer> build_layer_from_texts(const CompileInputs& inputs);

// The second half: the query text read (its unknown keys written as warnings) and compiled.
TextResult<CompileResult> compile_query_text(const SemanticLayer& layer, Dialect dialect, std::string_view query,
                                             Explanation* explanation = nullptr);

// A read query against a built layer (induced measures, the row limit, generation, the
// reference check, the restored measure names); with `explanation`, how the query is answered
// is noted there as well.
Result<CompileResult> compile_query(const SemanticLayer& layer, Dialect dialect, QueryRequest request,
                                    Explanation* explanation = nullptr);

}  // namespace tessera
