/*
 * Turns views, topics, motifs and saved queries into one flat array of entry objects, and checks
 * views and topics against the schema rules. catalog_list loads the definitions and hands them to
 * catalog_value, which formats records already in memory and cannot fail. Every entry passes
 * through EntryBuilder, so the shape of the output is set in one place. validate_entry shares the
 * loading step but returns an error text or nothing.
 */
#include "lib/catalog.h"

#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/validator.h"
#include "model/readers/loader.h"
#include "model/records/builtin_motifs.h"

namespace tessera {

namespace {

// An empty list counts as not given, so callers skip the loader for it.
bool given(const std::optional<TextList>& texts) { return texts && !texts->empty(); }

// An entry object holding only the fields that are present.
class EntryBuilder {
public:
    // Kind and name are set here, so no entry can lack them; the setters add the optional fields.
    EntryBuilder(std::string_view kind, std::string name) {
        entry_.emplace("kind", std::string(kind));
        entry_.emplace("name", std::move(name));
    }
    // Writes any text that is present, even an empty one. Dimensions, measures, segments and
    // entities therefore keep an empty description, while the callers for views and topics turn it
    // into an absent one first.
    EntryBuilder& description(const std::optional<std::string>& text) {
        if (text) entry_.insert_or_assign("description", *text);
        return *this;
    }
    // For texts that are assembled rather than read from an optional: empty means there is nothing
    // to say, and the field is left out.
    EntryBuilder& description_if_not_empty(std::string text) {
        if (!text.empty()) entry_.insert_or_assign("description", std::move(text));
        return *this;
    }
    EntryBuilder& view(const std::string& name) {
        entry_.insert_or_assign("view", name);
        return *this;
    }
    EntryBuilder& member_type(std::string_view type) {
        entry_.insert_or_assign("member_type", std::string(type));
        return *this;
    }
    // Records hold their meta in two kinds of wrapper, hence two overloads. Both leave the field
    // out when there is no map and otherwise share meta_map.
    EntryBuilder& meta(const std::optional<MetaMap>& meta) { return meta ? meta_map(*meta) : *this; }
    EntryBuilder& meta(const Boxed<MetaMap>& meta) { return meta ? meta_map(*meta) : *this; }
    EntryBuilder& meta_map(const MetaMap& meta) {
        Object tags;
        for (const auto& [key, values] : meta) {
            // The values of a tag are written as an array even when there is just one, so readers
            // of the catalog meet a single shape.
            Array list;
            list.reserve(values.size());
            for (const std::string& value : values) list.emplace_back(value);
            tags.emplace(key, std::move(list));
        }
        entry_.insert_or_assign("meta", std::move(tags));
        return *this;
    }
    // Moves the object out, which leaves the builder spent; it has to be the last call of the
    // chain.
    Value build() { return Value(std::move(entry_)); }

private:
    Object entry_;
};

std::string member_name(const View& view, const std::string& member) { return fmt::format("{}.{}", view.name, member); }

// Appends the view itself first and then its dimensions, measures, segments and entities, each in
// the order the view holds them. Members carry the qualified name and also the name of their view,
// so an entry can be traced back without splitting its name.
void list_view(const View& view, Array& out) {
    std::optional<std::string> description;
    if (view.description && !view.description->empty()) description = view.description;
    out.push_back(EntryBuilder("view", view.name).description(description).meta(view.meta).build());
    for (const Dimension& d : view.dimensions)
        out.push_back(EntryBuilder("dimension", member_name(view, d.name))
                          .description(d.description)
                          .view(view.name)
                          .member_type(dimension_type_name(d.type))
                          .meta(d.meta)
                          .build());
    for (const Measure& m : view.measures)
        out.push_back(EntryBuilder("measure", member_name(view, m.name))
                          .description(m.description)
                          .view(view.name)
                          .member_type(measure_type_name(m.type))
                          .meta(m.meta)
                          .build());
    // Segments have no type to report, so their entries carry no `member_type`.
    for (const Segment& s : view.segments)
        out.push_back(
            EntryBuilder("segment", member_name(view, s.name)).description(s.description).view(view.name).meta(s.meta).build());
    for (const Entity& e : view.entities)
        out.push_back(EntryBuilder("entity", member_name(view, e.name))
                          .description(e.description)
                          .view(view.name)
                          .member_type(e.type == EntityType::Primary ? "primary" : "foreign")
                          .meta(e.meta)
                          .build());
}

// The description followed by the parameter names and the output column names.
std::string motif_text(const Motif& motif) {
    // A description "Finds gaps" with params a and b and the output c becomes "Finds gaps (params:
    // a, b) (outputs: c)". A motif with none of the three gives an empty text, and its entry then
    // has no description.
    std::string text = motif.description.value_or("");
    if (!motif.params.empty()) {
        std::vector<std::string_view> names;
        for (const auto& [name, _] : motif.params) names.push_back(name);
        text += fmt::format(" (params: {})", fmt::join(names, ", "));
    }
    if (!motif.outputs.empty()) {
        std::vector<std::string_view> names;
        for (const MotifOutputColumn& column : motif.outputs) names.push_back(column.name);
        text += fmt::format(" (outputs: {})", fmt::join(names, ", "));
    }
    return text;
}

Value motif_entry(const Motif& motif) {
    std::string_view kind = motif.kind == MotifKind::Builtin ? "builtin" : "custom";
    return EntryBuilder("motif", motif.name).description_if_not_empty(motif_text(motif)).member_type(kind).meta(motif.meta).build();
}

Value saved_query_entry(const SavedQuery& query) {
    // The step names gathered below are views into this vector, so it must stay alive until the
    // text is formatted.
    std::vector<SavedQueryStep> steps = query.effective_steps();
    std::string text = query.description.value_or("");
    // Step names are added from two steps on. The `member_type` below uses the same boundary, so a
    // query with no step or one step counts as single_step and lists none.
    if (steps.size() >= 2) {
        std::vector<std::string_view> names;
        for (const SavedQueryStep& step : steps) names.push_back(step.name);
        text += fmt::format(" (steps: {})", fmt::join(names, ", "));
    }
    return EntryBuilder("saved_query", query.name)
        .description_if_not_empty(std::move(text))
        .member_type(steps.size() <= 1 ? "single_step" : "multi_step")
        .meta(query.meta)
        .build();
}

}  // namespace

Value catalog_value(const std::vector<View>& views, const std::vector<Topic>& topics, const std::vector<Motif>& motifs,
                    const std::vector<SavedQuery>& queries) {
    Array entries;
    for (const View& view : views) list_view(view, entries);
    for (const Topic& topic : topics) {
        std::optional<std::string> description;
        if (topic.description && !topic.description->empty()) description = topic.description;
        entries.push_back(EntryBuilder("topic", topic.name).description(description).meta(topic.meta).build());
    }
    // Built-in motifs come before the caller's own and are listed even when the caller passes
    // none.
    for (const Motif& motif : builtin_motifs()) entries.push_back(motif_entry(motif));
    for (const Motif& motif : motifs) entries.push_back(motif_entry(motif));
    for (const SavedQuery& query : queries) entries.push_back(saved_query_entry(query));
    return Value(std::move(entries));
}

TextResult<Value> catalog_list(const TextList& views, const std::optional<TextList>& topics,
                               const std::optional<TextList>& motifs, const std::optional<TextList>& queries) {
    // Views are required and loaded first; the first loader that fails ends the call with its
    // error, and no partial catalog is returned.
    TRY(std::vector<View> loaded_views, load_views(views));
    // Stays empty when no topics are given, which catalog_value treats as nothing to list; motifs
    // and saved queries below work the same way.
    std::vector<Topic> loaded_topics;
    if (given(topics)) {
        TRY(loaded_topics, load_topics(*topics));
    }
    std::vector<Motif> loaded_motifs;
    if (given(motifs)) {
        TRY(loaded_motifs, load_motifs(*motifs));
    }
    std::vector<SavedQuery> loaded_queries;
    if (given(queries)) {
        TRY(loaded_queries, load_saved_queries(*queries));
    }

    return catalog_value(loaded_views, loaded_topics, loaded_motifs, loaded_queries);
}

std::expected<void, std::string> validate_entry(const TextList& views, const std::optional<TextList>& topics) {
    TRY(std::vector<View> loaded_views, load_views(views));
    std::vector<Topic> loaded_topics;
    if (given(topics)) {
        TRY(loaded_topics, load_topics(*topics));
    }
    // A null pointer tells the validator that no topics were given, which an empty vector would
    // not distinguish. The struct points at the local vectors, so they must outlive the call
    // below. The last two inputs are null because this function loads nothing for them.
    SchemaInputs inputs{&loaded_views, given(topics) ? &loaded_topics : nullptr, nullptr, nullptr};
    return validate_schema(inputs);
}

}  // namespace tessera
