#include "sql/render.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "model/records/patterns.h"
#include "sql/measure_sql.h"
#include "sql/qualify.h"

namespace tessera {

namespace {

// Expansion stops at this nesting depth; a self-referencing member keeps its raw text there.
constexpr unsigned kMaxDepth = 63;
// A member that refers to itself twice doubles its text at every level down to the depth limit.
// Past this many bytes of substituted member SQL in one call, references stay in normal form.
constexpr std::size_t kMaxExpandedBytes = std::size_t{4} << 20;

class DepthGuard {
public:
    explicit DepthGuard(unsigned& depth) : depth_(depth), entry_(depth) { ++depth_; }
    ~DepthGuard() { depth_ = entry_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    unsigned& depth_;
    unsigned entry_;
};

std::string member_path(std::string_view view, std::string_view member) {
    std::string path;
    path.reserve(view.size() + member.size() + 1);
    path.append(view);
    path += '.';
    path.append(member);
    return path;
}

// The form in which an unresolved qualified reference stays in the text.
std::string normal_form(std::string_view first, std::string_view second) {
    return fmt::format("{{{{{}.{}}}}}", first, second);
}

// Rewrites every match of `pattern` with `replace(match)`, copying the text between matches.
template <class Pattern, class Replace>
std::string replace_matches(const Pattern& pattern, std::string_view text, Replace replace) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const RegexMatch& m : pattern.find_all(text)) {
        out.append(text.substr(copied, m.start - copied));
        out += replace(m);
        copied = m.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string expand_local_references(const GeneratorContext& ctx, std::string_view alias, std::string_view text) {
    return replace_matches(local_member_pattern(), text, [&](const RegexMatch& m) {
        std::string_view name = m.group(text, 1);
        if (ctx.layer.member_kind(member_path(alias, name))) return normal_form(alias, name);
        return std::string(text.substr(m.start, m.end - m.start));
    });
}

std::string resolve_qualified(const GeneratorContext& ctx, std::string_view alias, std::string_view view,
                              std::string_view member, const EntityMap& entities) {
    if (view == "variables") return normal_form(view, member);
    std::string_view table = ctx.layer.find_view(view) != nullptr ? view : alias;
    auto kind = ctx.layer.member_kind(member_path(view, member));
    const bool within_budget = ctx.state().expanded_bytes < kMaxExpandedBytes;
    auto substitute = [&](const std::string& sql) {
        ctx.state().expanded_bytes += sql.size();
        return fmt::format("({})", sql);
    };
    if (kind == MemberKind::Measure && within_budget) {
        if (const Measure* measure = ctx.layer.find_measure(view, member)) {
            // A measure that cannot be written leaves the reference to the later rules.
            if (auto sql = measure_sql(ctx, table, *measure, entities)) return substitute(*sql);
        }
    }
    if (kind == MemberKind::Dimension && within_budget) {
        if (const Dimension* dimension = ctx.layer.find_dimension(view, member))
            return substitute(render_member_sql(ctx, table, dimension->expr, entities));
    }
    if (auto entry = entities.find(std::string(view)); entry != entities.end())
        return fmt::format("{}.{}", quote_identifier(ctx.dialect, entry->second),
                           quote_identifier(ctx.dialect, member));
    return normal_form(view, member);
}

std::string expand_qualified_references(const GeneratorContext& ctx, std::string_view alias, std::string_view text,
                                        const EntityMap& entities) {
    return replace_matches(qualified_member_pattern(), text, [&](const RegexMatch& m) {
        return resolve_qualified(ctx, alias, m.group(text, 1), m.group(text, 2), entities);
    });
}

}  // namespace

std::string render_member_sql(const GeneratorContext& ctx, std::string_view alias, std::string_view expression,
                              const EntityMap& entities) {
    if (ctx.state().depth > kMaxDepth) return std::string(expression);
    DepthGuard guard(ctx.state().depth);

    // Every placeholder starts with "{{": without one only the final qualification applies.
    const bool has_braces = expression.find("{{") != std::string_view::npos;
    std::string text = has_braces ? expand_local_references(ctx, alias, expression) : std::string(expression);

    bool has_table = has_braces && table_placeholder_pattern().search(text);
    bool has_qualified = has_braces && qualified_member_pattern().search(text);
    // A template written with placeholders is never qualified word by word.
    const bool templated = has_table || has_qualified;
    if (has_table) {
        const std::string quoted_alias = quote_identifier(ctx.dialect, alias);
        text = replace_matches(table_placeholder_pattern(), text, [&](const RegexMatch&) { return quoted_alias; });
        has_qualified = qualified_member_pattern().search(text);
    }
    if (has_qualified) text = expand_qualified_references(ctx, alias, text, entities);

    // The column name itself, without the white space around it (a YAML block scalar ends in a line feed).
    if (is_plain_column_name(text))
        return fmt::format("{}.{}", quote_identifier(ctx.dialect, alias), quote_identifier(ctx.dialect, trim(text)));
    if (templated) return text;
    if (text.find("{{") != std::string::npos && variable_pattern().search(text)) return text;
    return qualify_columns(ctx, alias, text);
}

std::string render_filter_sql(const GeneratorContext& ctx, std::string_view alias, std::string_view expression,
                              const EntityMap& entities) {
    std::string rendered = render_member_sql(ctx, alias, expression, entities);
    if (is_plain_column_name(expression)) return rendered;
    return fmt::format("({})", rendered);
}

bool is_plain_column_name(std::string_view expression) {
    std::string_view name = trim(expression);
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = 0;
        char32_t c = decode_utf8(name, i, length);
        if (c != U'_' && !is_alphanumeric(c)) return false;
        i += length;
    }
    return true;
}

EntityMap build_entity_map(const GeneratorContext& ctx, std::string_view base_view,
                           const std::vector<std::string>& joined_views) {
    EntityMap map;
    if (const View* base = ctx.layer.find_view(base_view)) {
        for (const Entity& entity : base->entities)
            if (entity.type == EntityType::Primary) map.insert_or_assign(entity.name, std::string(base_view));
    }
    for (const std::string& name : joined_views) {
        const View* view = ctx.layer.find_view(name);
        if (view == nullptr) continue;
        for (const Entity& entity : view->entities)
            if (entity.type == EntityType::Primary) map.try_emplace(entity.name, name);
    }
    return map;
}

}  // namespace tessera
