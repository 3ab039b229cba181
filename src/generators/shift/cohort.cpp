/*
 * Restricts a shifted comparison to entities whose lifespan covers both compared periods. The
 * settings read from the shift records go into `resolve_cohort`, which works out the dates to
 * cover and where the lifespan comes from: a view's own members, or a grouped SELECT when the
 * lifespan declares `from`. The resulting cohort is then joined into the plan and turned into a
 * condition. `add_lifespan_join` has to run before `cohort_predicate`, which looks the cohort's
 * alias up in the plan.
 */
#include "generators/shift/cohort.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/dates.h"
#include "sql/planner.h"
#include "sql/render.h"

namespace tessera {

namespace {

using std::chrono::year_month_day;

// Null when the view does not declare the entity; otherwise a pointer into the view, which must
// outlive it.
const Entity* find_entity(const View& view, std::string_view name) {
    for (const Entity& e : view.entities)
        if (e.name == name) return &e;
    return nullptr;
}

// The first view, in view order, with an entity of that name that declares a lifespan.
const View* lifespan_source(const SemanticLayer& layer, std::string_view entity, const Lifespan*& lifespan) {
    for (const View& view : layer.views) {
        for (const Entity& e : view.entities) {
            if (e.name != entity || !e.lifespan) continue;
            // Points into the layer, and is set only when a view is returned; otherwise the
            // caller's pointer keeps its value.
            lifespan = &*e.lifespan;
            return &view;
        }
    }
    return nullptr;
}

// The first compared period starts `first`, less the maturity; the last one ends at `last`.
Result<std::pair<year_month_day, year_month_day>> cohort_dates(const CohortSettings& settings, const DateWindow& window,
                                                               const Interval& shift, ShiftDirection direction) {
    // Only one end moves, so the range spans both periods. For a window from 2024-03-01 to
    // 2024-03-15 and a shift of one month, `Prior` gives 2024-02-01 to 2024-03-15 and `Next` gives
    // 2024-03-01 to 2024-04-15.
    year_month_day first = window.start;
    year_month_day last = window.end;
    switch (direction) {
        case ShiftDirection::Prior: {
            TRY(first, date_before(window.start, shift));
            break;
        }
        case ShiftDirection::Next: {
            TRY(last, date_after(window.end, shift));
            break;
        }
    }
    // Taken off after the shift, so it counts back from the start of the earlier period in either
    // direction: a first date of 2024-02-01 with a maturity of one month becomes 2024-01-01.
    if (settings.maturity) {
        TRY(first, date_before(first, *settings.maturity));
    }
    return std::pair{first, last};
}

// Builds the SELECT that groups the `from` view by the entity's keys, and the ON condition that
// ties its rows to the fact view. `lifespan.from` is read unchecked, so the caller must have made
// sure it is set. The entity has to exist on both views.
Result<LifespanExpression> lifespan_expression(const GeneratorContext& ctx, const CohortSettings& settings,
                                               const std::string& fact_view, const Lifespan& lifespan,
                                               const std::string& alias) {
    const std::string& entity = settings.entity;
    const std::string& from = *lifespan.from;
    const View* source = ctx.layer.find_view(from);
    if (source == nullptr)
        return query_error(
            fmt::format("lifespan `from: {}` names a view that does not exist (entity '{}')", from, entity));
    const Entity* source_entity = find_entity(*source, entity);
    if (source_entity == nullptr)
        return query_error(fmt::format(
            "lifespan `from: {0}` must declare the `{1}` entity (so its keys can group the aggregation), but '{0}' "
            "does not have entity '{1}'",
            from, entity));
    const std::span<const std::string> source_keys = source_entity->key_list();
    // Without keys both the GROUP BY list and the join condition would come out empty.
    if (source_keys.empty())
        return query_error(
            fmt::format("entity '{}' on view '{}' has no keys; cannot group lifespan aggregation", entity, from));
    const View* fact = ctx.layer.find_view(fact_view);
    if (fact == nullptr) return query_error(fmt::format("fact view '{}' not found", fact_view));
    const Entity* fact_entity = find_entity(*fact, entity);
    if (fact_entity == nullptr)
        return query_error(
            fmt::format("fact view '{}' must declare the `{}` entity for a `comparable_by` shift", fact_view, entity));
    const std::span<const std::string> fact_keys = fact_entity->key_list();
    // Keys are paired by position, not by name, so the two lists may use different names but must
    // have the same length and order.
    if (fact_keys.size() != source_keys.size())
        return query_error(fmt::format(
            "entity '{}' declares {} key(s) on fact view '{}' but {} on lifespan `from: {}`; both must expose the "
            "same number of keys",
            entity, fact_keys.size(), fact_view, source_keys.size(), from));

    const Dialect d = ctx.dialect;
    const std::string quoted_from = quote_identifier(d, from);
    // The SELECT reads the `from` view alone, so the lifespan members are rendered with no joined
    // entities to refer to.
    static const EntityMap no_entities;
    std::vector<std::string> items;
    std::vector<std::string> ordinals;
    for (const std::string& key : source_keys) {
        items.push_back(fmt::format("{}.{} AS {}", quoted_from, quote_identifier(d, key), quote_identifier(d, key)));
        // The keys go in before any other item, so their ordinals are their positions in the
        // select list: two keys give `GROUP BY 1, 2`.
        ordinals.push_back(std::to_string(ordinals.size() + 1));
    }
    // The lifespan members stay outside the GROUP BY. Their output names must match the ones
    // `resolve_cohort` gives the cohort.
    items.push_back(fmt::format("{} AS {}", render_member_sql(ctx, from, lifespan.start, no_entities),
                                quote_identifier(d, "lifespan_start")));
    if (lifespan.end)
        items.push_back(fmt::format("{} AS {}", render_member_sql(ctx, from, *lifespan.end, no_entities),
                                    quote_identifier(d, "lifespan_end")));

    std::vector<std::string> pairs;
    // Fact keys (customer_id, region) against source keys (id, area) join customer_id to id and
    // region to area.
    for (std::size_t i = 0; i < fact_keys.size(); ++i)
        pairs.push_back(fmt::format("{}.{} = {}.{}", quote_identifier(d, fact_view), quote_identifier(d, fact_keys[i]),
                                    quote_identifier(d, alias), quote_identifier(d, source_keys[i])));
    return LifespanExpression{fmt::format("SELECT\n  {}\nFROM\n  {} AS {}\nGROUP BY\n  {}", fmt::join(items, ",\n  "),
                                          view_source(d, *source), quoted_from, fmt::join(ordinals, ", ")),
                              fmt::format("{}", fmt::join(pairs, " AND "))};
}

}  // namespace

// The first record with `comparable_by` sets the values and each later one must agree with it;
// records without it are ignored. Finding none is not an error but an empty result.
Result<std::optional<CohortSettings>> read_cohort_settings(const std::vector<ShiftRecord>& records) {
    const ShiftRecord* first = nullptr;
    for (const ShiftRecord& record : records) {
        if (!record.shift.comparable_by) continue;
        if (first == nullptr) {
            first = &record;
            continue;
        }
        if (record.shift.comparable_by != first->shift.comparable_by)
            return query_error(fmt::format(
                "shift measure '{}' is `comparable_by` a different entity than another cohort shift in the same "
                "query; they must agree",
                record.name));
        // Compared as declared, before being read as an interval; a shift with a maturity also
        // disagrees with one that has none.
        if (record.shift.maturity != first->shift.maturity)
            return query_error(fmt::format(
                "shift measure '{}' declares a different `maturity` than another cohort shift in the same query; "
                "they must agree",
                record.name));
    }
    if (first == nullptr) return std::nullopt;
    CohortSettings settings{*first->shift.comparable_by, std::nullopt};
    if (first->shift.maturity) {
        TRY(settings.maturity, read_shift_interval(*first->shift.maturity));
    }
    return settings;
}

// Fails unless the fact view has the entity and some view declares a lifespan for it. The cohort's
// `expression` is filled only for a lifespan with `from`, and the later steps use that to tell the
// two kinds apart.
Result<Cohort> resolve_cohort(const GeneratorContext& ctx, const CohortSettings& settings, const std::string& fact_view,
                              const DateWindow& window, const Interval& shift, ShiftDirection direction) {
    const std::string& entity = settings.entity;
    const View* fact = ctx.layer.find_view(fact_view);
    if (fact == nullptr) return query_error(fmt::format("fact view '{}' not found", fact_view));
    if (find_entity(*fact, entity) == nullptr)
        return query_error(fmt::format("shift `comparable_by: {}` names an entity that is not on the queried view '{}'",
                                       entity, fact_view));
    const Lifespan* lifespan = nullptr;
    const View* source = lifespan_source(ctx.layer, entity, lifespan);
    if (source == nullptr)
        return query_error(
            fmt::format("shift `comparable_by: {0}` requires entity '{0}' to declare a `lifespan`, but none is "
                        "declared on any view",
                        entity));
    TRY(auto dates, cohort_dates(settings, window, shift, direction));

    Cohort cohort;
    cohort.first_date = dates.first;
    cohort.last_date = dates.second;
    // Here the lifespan members belong to the source view itself, so no extra join is built; that
    // view must already be in the plan's alias map when the predicate is written.
    if (!lifespan->from) {
        cohort.alias = source->name;
        cohort.start = lifespan->start;
        cohort.end = lifespan->end;
        cohort.lifespan_view = source->name;
        return cohort;
    }
    // From here on, start and end name the output columns of the grouped SELECT rather than the
    // lifespan's own members.
    cohort.alias = fmt::format("__lifespan_{}", entity);
    cohort.start = "lifespan_start";
    if (lifespan->end) cohort.end = "lifespan_end";
    TRY(cohort.expression, lifespan_expression(ctx, settings, fact_view, *lifespan, cohort.alias));
    return cohort;
}

// Does nothing for a lifespan read straight from a view. The join's source is just the alias, so
// the statement must define the cohort's SELECT under that name.
void add_lifespan_join(Dialect dialect, const Cohort& cohort, QueryPlan& plan) {
    if (!cohort.expression) return;
    // `cohort_predicate` returns an error for an alias that is not registered here.
    plan.alias_map[cohort.alias] = cohort.alias;
    JoinClause join;
    join.join_type = "LEFT";
    join.source = quote_identifier(dialect, cohort.alias);
    join.alias = cohort.alias;
    join.on = cohort.expression->join_on;
    plan.joins.push_back(std::move(join));
}

Result<std::string> cohort_predicate(const GeneratorContext& ctx, const Cohort& cohort, const QueryPlan& plan) {
    if (!plan.alias_map.contains(cohort.alias))
        return query_error(
            fmt::format("lifespan view '{}' could not be joined for the cohort predicate", cohort.alias));
    static const EntityMap no_entities;
    const Dialect d = ctx.dialect;
    // Cast to a date so that a time of day cannot decide the comparison: a start at 09:30 on the
    // first date still counts as on time.
    const std::string start = cast_to_date(d, render_member_sql(ctx, cohort.alias, cohort.start, no_entities));
    std::string predicate = fmt::format("{} <= {}", start, date_literal(d, format_date(cohort.first_date)));
    // With no end declared, an entity only has to have started by the first date.
    if (!cohort.end) return predicate;
    const std::string end = cast_to_date(d, render_member_sql(ctx, cohort.alias, *cohort.end, no_entities));
    const std::string last = date_literal(d, format_date(cohort.last_date));
    // A NULL end does not satisfy this comparison, so a row without an end date, or a fact row the
    // LEFT join found no lifespan for, does not match.
    if (cohort.expression) return fmt::format("{} AND {} >= {}", predicate, end, last);
    // Read from the view itself, a NULL end means still active. With a last date of 2024-03-15, an
    // end of 2024-03-10 fails while NULL or 2024-03-15 passes. The parentheses keep the OR from
    // overriding the start condition.
    return fmt::format("{0} AND ({1} IS NULL OR {1} >= {2})", predicate, end, last);
}

}  // namespace tessera
