#include "analysis/multiplied_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace tessera {
namespace {

constexpr Relationship M2O = Relationship::ManyToOne;
constexpr Relationship O2M = Relationship::OneToMany;

// An edge views its names, as the graph's edges view the views' names: the names must outlive it.
JoinEdge edge(std::string_view from, std::string_view to, Relationship relationship) {
    return JoinEdge{from, to, "e", {}, relationship};
}

// The definition as written: for each edge, the views its `to` reaches.
std::set<std::string> by_definition(const std::string& base, const std::vector<JoinEdge>& edges) {
    std::set<std::string> all{base};
    for (const JoinEdge& e : edges) {
        all.emplace(e.from);
        all.emplace(e.to);
    }
    std::set<std::string> multiplied;
    for (const JoinEdge& e : edges) {
        std::set<std::string> beyond;
        std::vector<std::string> pending{std::string(e.to)};
        while (!pending.empty()) {
            std::string view = pending.back();
            pending.pop_back();
            if (!beyond.insert(view).second) continue;
            for (const JoinEdge& next : edges)
                if (next.from == view) pending.emplace_back(next.to);
        }
        for (const std::string& v : all)
            if (beyond.contains(v) == (e.relationship == M2O)) multiplied.insert(v);
    }
    return multiplied;
}

TEST(MultipliedViewsTest, SmallTrees) {
    struct Case {
        const char* name;
        std::vector<JoinEdge> edges;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"no joins", {}, {}},
        {"to its dimensions", {edge("o", "c", M2O), edge("c", "r", M2O)}, {"c", "r"}},
        {"to its line items", {edge("o", "i", O2M)}, {"o"}},
        {"line items and a dimension", {edge("o", "c", M2O), edge("o", "i", O2M), edge("i", "p", M2O)},
         {"o", "c", "p"}},
        {"two one-to-many branches", {edge("c", "o", O2M), edge("c", "t", O2M)}, {"c", "o", "t"}},
        {"nested one-to-many", {edge("c", "o", O2M), edge("o", "i", O2M), edge("c", "r", M2O)}, {"c", "o", "r"}},
    };
    const std::string base_of[] = {"o", "o", "o", "o", "c", "c"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(multiplied_views(base_of[i], cases[i].edges), cases[i].expected) << cases[i].name;
        EXPECT_EQ(by_definition(base_of[i], cases[i].edges), cases[i].expected) << cases[i].name;
    }
}

// Random trees in any edge order, and edge lists that are not trees (a view reached twice, a
// cycle, an edge back into the base), all as the definition says.
TEST(MultipliedViewsTest, AgreesWithTheDefinition) {
    std::mt19937 random(20240611);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 24; ++i) names.push_back(std::to_string(i));
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = 1 + random() % 24;
        auto name = [&](std::size_t i) -> const std::string& { return names[i]; };
        auto relationship = [&] { return random() % 3 == 0 ? O2M : M2O; };
        std::vector<JoinEdge> edges;
        for (std::size_t v = 1; v < n; ++v) edges.push_back(edge(name(random() % v), name(v), relationship()));
        std::shuffle(edges.begin(), edges.end(), random);
        if (round % 2 == 1 && n > 1) {
            for (int extra = 0; extra < 1 + round % 3; ++extra)
                edges.push_back(edge(name(random() % n), name(random() % n), relationship()));
        }
        ASSERT_EQ(multiplied_views(name(0), edges), by_definition(name(0), edges)) << "round " << round;
    }
}

}  // namespace
}  // namespace tessera
