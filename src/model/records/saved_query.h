#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "model/query/query_request.h"
#include "model/records/meta.h"

namespace tessera {

struct SavedQueryParam {
    std::string type;
    std::optional<std::vector<std::string>> values;
    std::optional<Value> default_value;
    std::optional<std::string> description;
};

struct SavedQueryStep {
    std::string name;
    QueryRequest query;
    std::optional<std::string> description;
};

struct SavedQuery {
    std::string name;
    std::optional<std::string> description;
    std::vector<std::pair<std::string, SavedQueryParam>> params;  // file order
    std::vector<SavedQueryStep> steps;
    std::optional<MetaMap> meta;
    QueryRequest query;  // the inline query written at the top level

    // `steps` when not empty; else one step from the inline query when it names a
    // measure or a dimension; else none.
    std::vector<SavedQueryStep> effective_steps() const;
};

}  // namespace tessera
