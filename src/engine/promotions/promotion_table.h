// Measures induced onto views up the entity hierarchy.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/engine_error.h"
#include "schema/models/view.h"

namespace tessera {

enum class Additivity { Additive, NonAdditive, Derived };

struct InducedSource {
    std::string target_view;
    std::string source_view;
    std::string measure;
    std::vector<std::string> path;  // entity names walked from the source view
    Additivity additivity = Additivity::Additive;
};

struct PromotionFinding {
    std::string target_view;
    std::string measure;
    std::vector<std::pair<std::string, std::vector<std::string>>> sources;  // (source view, entity path)
};

struct PairHash {
    std::size_t operator()(const std::pair<std::string, std::string>& p) const noexcept {
        return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
    }
};

struct PromotionTable {
    std::unordered_map<std::string, std::string> primary_view;  // entity -> view declaring it primary
    std::unordered_map<std::string, std::string> parent;        // entity -> parent entity
    std::unordered_map<std::string, std::vector<std::string>> children;
    // (target view, measure) -> sources in the order found
    std::unordered_map<std::pair<std::string, std::string>, std::vector<InducedSource>, PairHash> induced;
    std::vector<PromotionFinding> shadowed;   // sorted by target view, then measure
    std::vector<PromotionFinding> ambiguous;  // sorted by target view, then measure
};

// Fails only on a parent cycle, with "entity parent hierarchy has a cycle: ...".
TextResult<PromotionTable> promote_measures(const std::vector<View>& views);

}  // namespace tessera
