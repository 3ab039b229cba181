// How a compile answers its query, for a person reading along: the route, each fact with its
// measures and join path, and the bridges those paths cross. Collected while generating (it
// never changes the SQL) when the caller asks for it.
#pragma once

#include <string>
#include <vector>

#include "analysis/join_graph.h"
#include "base/value.h"

namespace tessera {

struct ExplainedJoin {
    std::string from, to, entity;
    Relationship relationship;
};

struct ExplainedFact {
    std::string view;
    std::string cte;  // the statement's name for the fact's rows; empty on the plain route
    std::vector<std::string> measures;
    std::vector<ExplainedJoin> joins;
};

struct Explanation {
    std::string route;  // "plain", "pre-aggregation", "multi-fact", "shift"
    std::vector<ExplainedFact> facts;

    void add_fact(std::string view, std::string cte, std::vector<std::string> measures,
                  const std::vector<JoinEdge>& edges);

    // {"route", "facts": [{"view", "cte"?, "measures", "joins": [{"from", "to", "entity",
    // "relationship"}], "bridges": [...]}]}; a bridge is a view that a fact's path enters one to
    // many and leaves many to one, so that it links the rows of the views on either side.
    Value to_value() const;
};

}  // namespace tessera
