#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "model/records/meta.h"

namespace tessera {

enum class MotifKind { Builtin, Custom };
enum class MotifParamType { Measure, Dimension, Number, String, Enum };
enum class MotifConstraint { Numeric, Temporal };

// Measure and dimension parameters name a column of the inner statement; the others are
// literals written into the SQL.
inline bool is_member_param(MotifParamType type) {
    switch (type) {
        case MotifParamType::Measure:
        case MotifParamType::Dimension: return true;
        case MotifParamType::Number:
        case MotifParamType::String:
        case MotifParamType::Enum: return false;
    }
    return false;
}

struct MotifParam {
    MotifParamType type = MotifParamType::Measure;
    std::vector<MotifConstraint> constraints;
    std::optional<Value> default_value;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> values;
};

struct MotifOutputColumn {
    std::string name;
    std::string expr;
};

struct Motif {
    std::string name;
    std::optional<std::string> description;
    MotifKind kind = MotifKind::Custom;
    // Declared parameters in file order (a repeated name keeps the later declaration).
    std::vector<std::pair<std::string, MotifParam>> params;
    std::optional<std::string> returns;
    std::vector<MotifOutputColumn> outputs;
    std::optional<MetaMap> meta;

    const MotifParam* find_param(const std::string& name) const {
        for (const auto& [n, p] : params)
            if (n == name) return &p;
        return nullptr;
    }
};

}  // namespace tessera
