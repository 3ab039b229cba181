#include "engine/semantic_layer.h"

#include "schema/validation/validator.h"

namespace tessera {

const View* SemanticLayer::find_view(std::string_view name) const {
    auto it = view_index.find(std::string(name));
    return it == view_index.end() ? nullptr : &views[it->second];
}

std::optional<MemberKind> SemanticLayer::member_kind(std::string_view path) const {
    auto it = member_index.find(std::string(path));
    if (it == member_index.end()) return std::nullopt;
    return it->second;
}

const Dimension* SemanticLayer::find_dimension(std::string_view view, std::string_view name) const {
    const View* v = find_view(view);
    return v ? v->find_dimension(name) : nullptr;
}

const Measure* SemanticLayer::find_measure(std::string_view view, std::string_view name) const {
    const View* v = find_view(view);
    return v ? v->find_measure(name) : nullptr;
}

const Segment* SemanticLayer::find_segment(std::string_view view, std::string_view name) const {
    const View* v = find_view(view);
    return v ? v->find_segment(name) : nullptr;
}

Result<SemanticLayer> build_semantic_layer(LayerInputs inputs, Dialect dialect) {
    SchemaInputs schema{&inputs.views, inputs.has_topics ? &inputs.topics : nullptr,
                        inputs.has_motifs ? &inputs.motifs : nullptr,
                        inputs.has_saved_queries ? &inputs.saved_queries : nullptr};
    if (auto valid = validate_schema(schema); !valid) return schema_error(std::move(valid).error());

    SemanticLayer layer;
    layer.views = std::move(inputs.views);
    layer.topics = std::move(inputs.topics);
    layer.motifs = std::move(inputs.motifs);
    layer.saved_queries = std::move(inputs.saved_queries);
    layer.dialect = dialect;

    layer.join_graph = build_join_graph(layer.views);
    auto promotions = promote_measures(layer.views);
    if (!promotions) return schema_error(std::move(promotions).error());
    layer.promotions = std::move(*promotions);

    for (std::size_t i = 0; i < layer.views.size(); ++i) {
        const View& view = layer.views[i];
        layer.view_index.try_emplace(view.name, i);
    }
    // Index the members of the view that owns each name (the first of that name).
    for (const auto& [name, index] : layer.view_index) {
        const View& view = layer.views[index];
        for (const Dimension& d : view.dimensions) layer.member_index.try_emplace(name + "." + d.name, MemberKind::Dimension);
        for (const Measure& m : view.measures) layer.member_index.insert_or_assign(name + "." + m.name, MemberKind::Measure);
        std::vector<std::string> keys;
        for (const Entity& e : view.entities) {
            if (e.type != EntityType::Primary) continue;
            auto list = e.key_list();
            keys.insert(keys.end(), list.begin(), list.end());
        }
        if (!keys.empty()) layer.primary_keys.emplace(name, std::move(keys));
    }
    return layer;
}

}  // namespace tessera
