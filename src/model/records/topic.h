#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "model/records/meta.h"

namespace tessera {

struct TopicRetrievalConfig {
    std::vector<std::string> include;
    std::vector<std::string> exclude;
};

enum class TopicFilterType { Eq, Neq, Gt, Gte, Lt, Lte, In, NotIn, InDateRange, NotInDateRange };

struct TopicFilter {
    std::string field;
    TopicFilterType type = TopicFilterType::Eq;
    Value value;                // eq, neq, gt, gte, lt, lte
    std::vector<Value> values;  // in, not_in
    Value from;                 // in_date_range, not_in_date_range
    Value to;
};

struct Topic {
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> views;
    std::optional<std::string> base_view;
    std::optional<TopicRetrievalConfig> retrieval;
    std::optional<std::vector<TopicFilter>> default_filters;
    std::optional<MetaMap> meta;
};

}  // namespace tessera
