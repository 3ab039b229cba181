// Hand-built models for engine unit tests: a SemanticLayer assembled like the real one,
// without validation, plus short builders for the records it holds.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/join_graph.h"
#include "analysis/promotion_table.h"
#include "analysis/semantic_layer.h"
#include "model/records/view.h"
#include "sql/generator_context.h"

namespace tessera::fixture {

inline Dimension dimension(std::string name, std::string expr, DimensionType type = DimensionType::String) {
    Dimension d;
    d.name = std::move(name);
    d.expr = std::move(expr);
    d.type = type;
    return d;
}

inline Measure measure(std::string name, MeasureType type, std::optional<std::string> expr = std::nullopt) {
    Measure m;
    m.name = std::move(name);
    m.type = type;
    m.expr = std::move(expr);
    return m;
}

// An entity with a single `key` (or none when the key is empty).
inline Entity entity(std::string name, EntityType type, std::string key = {}) {
    Entity e;
    e.name = std::move(name);
    e.type = type;
    if (!key.empty()) e.key = std::move(key);
    return e;
}

// An entity with a composite `keys` list.
inline Entity composite_entity(std::string name, EntityType type, std::vector<std::string> keys) {
    Entity e;
    e.name = std::move(name);
    e.type = type;
    e.keys = std::move(keys);
    return e;
}

inline View view(std::string name, std::vector<Dimension> dimensions = {}, std::vector<Measure> measures = {},
                 std::vector<Entity> entities = {}) {
    View v;
    v.table = "analytics." + name;
    v.name = std::move(name);
    v.dimensions = std::move(dimensions);
    v.measures = std::move(measures);
    v.entities = std::move(entities);
    return v;
}

// The layer as build_semantic_layer assembles it after validation: join graph, promotions,
// view index (first view of each name).
inline SemanticLayer make_layer(std::vector<View> views) {
    SemanticLayer layer;
    layer.views = std::move(views);
    layer.join_graph = build_join_graph(layer.views);
    auto promotions = promote_measures(layer.views);
    if (!promotions) throw std::logic_error("fixture model has a parent cycle: " + promotions.error());
    layer.promotions = std::move(*promotions);

    for (std::size_t i = 0; i < layer.views.size(); ++i) layer.view_index.try_emplace(layer.views[i].name, i);
    return layer;
}

// A generator context for one call, with a fixed "today" of 2024-01-15.
inline GeneratorContext context(const SemanticLayer& layer, Dialect dialect = Dialect::Postgres) {
    using namespace std::chrono;
    return GeneratorContext(layer, dialect, year_month_day{year{2024}, month{1}, day{15}});
}

}  // namespace tessera::fixture
