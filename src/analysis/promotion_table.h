// Measures induced onto views up the entity hierarchy.
//
// The table views the names of the views it was computed from: it lives beside them (the
// layer keeps both, and moving the views' vector keeps every view in place).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "model/records/view.h"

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

struct PromotionTable {
    std::unordered_map<std::string_view, std::string_view> primary_view;  // entity -> view declaring it primary
    std::unordered_map<std::string_view, std::string_view> parent;        // entity -> parent entity
    std::vector<PromotionFinding> shadowed;   // sorted by target view, then measure
    std::vector<PromotionFinding> ambiguous;  // sorted by target view, then measure

    // The sources of a measure induced on a view, in the order found; empty when none (or
    // when the view declares a measure of that name itself).
    std::vector<InducedSource> sources(std::string_view view, std::string_view measure) const;
    // The number of (view, measure) pairs induced.
    std::size_t induced_count() const;

    // One view reached from a source view with measures, through `entity` from the reach
    // `previous` (kNone: straight from the source view); the entity path is read back along them.
    struct Reach {
        static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
        const View* source = nullptr;
        std::string_view target;
        std::string_view entity;
        std::uint32_t previous = kNone;
    };
    // One measure of a reach. Sorted by the hash of (target view, measure), then by the pair
    // itself, then in the order found: a group of one pair is a run, and sorting compares integers.
    struct Induced {
        std::uint64_t hash = 0;
        std::string_view target;
        std::string_view measure;
        std::uint32_t reach = 0;
        Additivity additivity = Additivity::Additive;
    };
    std::vector<Reach> reaches;
    std::vector<Induced> induced;
};

// Fails only on a parent cycle, with "entity parent hierarchy has a cycle: ...".
TextResult<PromotionTable> promote_measures(const std::vector<View>& views);

}  // namespace tessera
