/*
 * Collects owned records of how each fact is joined and turns them into one nested value for
 * output. Facts are appended one at a time and keep that order in the result. Bridges are not
 * stored: they are worked out from a fact's joins each time the value is built, so later changes
 * to the joins show up in it.
 */
#include "analysis/explanation.h"

#include <algorithm>

namespace tessera {

void Explanation::add_fact(std::string view, std::string cte, std::vector<std::string> measures,
                           const std::vector<JoinEdge>& edges) {
    ExplainedFact fact{std::move(view), std::move(cte), std::move(measures), {}};
    // Each name is copied into a string of its own, so the record stays valid after the edges and
    // the graph behind them are gone.
    for (const JoinEdge& edge : edges)
        fact.joins.push_back({std::string(edge.from), std::string(edge.to), std::string(edge.entity), edge.relationship});
    facts.push_back(std::move(fact));
}

namespace {

std::vector<std::string> bridges_of(const ExplainedFact& fact) {
    std::vector<std::string> bridges;
    for (const ExplainedJoin& in : fact.joins) {
        if (in.relationship != Relationship::OneToMany) continue;
        const bool leaves_many_to_one = std::any_of(fact.joins.begin(), fact.joins.end(), [&](const ExplainedJoin& out) {
            return out.from == in.to && out.relationship == Relationship::ManyToOne;
        });
        // A view with several ways out, or entered twice, is listed once: a to b one-to-many, then
        // b to c and b to d many-to-one, gives just b.
        if (leaves_many_to_one && std::find(bridges.begin(), bridges.end(), in.to) == bridges.end())
            bridges.push_back(in.to);
    }
    return bridges;
}

}  // namespace

Value Explanation::to_value() const {
    Array fact_values;
    for (const ExplainedFact& fact : facts) {
        Array measures(fact.measures.begin(), fact.measures.end());
        Array joins;
        for (const ExplainedJoin& join : fact.joins) {
            joins.push_back(Object{{"from", join.from},
                                   {"to", join.to},
                                   {"entity", join.entity},
                                   {"relationship", join.relationship == Relationship::OneToMany ? "one_to_many"
                                                                                               : "many_to_one"}});
        }
        Array bridges;
        for (std::string& bridge : bridges_of(fact)) bridges.emplace_back(std::move(bridge));
        Object value{{"view", fact.view},
                     {"measures", std::move(measures)},
                     {"joins", std::move(joins)},
                     {"bridges", std::move(bridges)}};
        // The key is left out, rather than written as an empty string, when the fact has no such
        // name.
        if (!fact.cte.empty()) value.emplace("cte", fact.cte);
        fact_values.push_back(std::move(value));
    }
    return Object{{"route", route}, {"facts", std::move(fact_values)}};
}

}  // namespace tessera
