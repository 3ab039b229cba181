/*
 * Checks which views a query pulls in and which of its filters test measures, on a small fixture
 * model. Measure names and filter trees go into a request, bind_query resolves them against the
 * model, and needed_views and filter_is_on_measures then work on the bound result. The second test
 * needs no query: it asks references_shift_measure directly about named measures. View lists are
 * compared in order, so the expectations pin the order as well as the members.
 */
#include "analysis/member_reach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_fixture.h"

namespace tessera {
namespace {

using fixture::dimension;
using fixture::entity;
using fixture::measure;

// orders reads customers' tier through a qualified reference and regions through an entity
// that only regions declares primary; customers and regions stand alone.
SemanticLayer layer() {
    return fixture::make_layer({
        fixture::view("orders", {dimension("status", "status")},
                      {measure("count", MeasureType::Count),
                       measure("premium", MeasureType::Sum, "CASE WHEN {{ customers.tier }} = 'gold' THEN 1 END"),
                       measure("regional", MeasureType::Sum, "{{ region.area }}")},
                      {entity("customer", EntityType::Foreign, "customer_id")}),
        fixture::view("customers", {dimension("tier", "tier")}, {},
                      {entity("customer", EntityType::Primary, "id")}),
        fixture::view("regions", {dimension("area", "area")}, {measure("count", MeasureType::Count)},
                      {entity("region", EntityType::Primary, "id")}),
    });
}

// Leaves the values empty: these tests look at which member a filter names, not at what it is
// compared with.
QueryFilter leaf(std::string member) {
    QueryFilter filter;
    filter.member = std::move(member);
    filter.op = FilterOperator::Equals;
    return filter;
}

// The result can hold a member and an `and` list at once. One case relies on that to show that
// both parts are followed.
QueryFilter group(std::vector<QueryFilter> children, std::optional<std::string> member = std::nullopt) {
    QueryFilter filter;
    filter.member = std::move(member);
    filter.and_filters = std::move(children);
    return filter;
}

struct ReachCase {
    std::string label;
    std::vector<std::string> measures;
    std::vector<QueryFilter> filters;
    std::vector<std::string> needed;  // the query's views sorted, then the views reached in order
    std::vector<bool> on_measures;    // one for each filter
};

TEST(MemberReachTest, TheViewsAQueryNeedsAndWhichFiltersTestMeasures) {
    // In the case of a member beside an `and`, the query names orders.count, regions.count and
    // orders.premium. So orders and regions come first, sorted, and customers follows because
    // premium reads customers.tier. The filter counts as on measures because both members it names
    // are measures.
    const std::vector<ReachCase> cases = {
        {"a qualified reference brings its view", {"orders.premium"}, {}, {"orders", "customers"}, {}},
        {"an entity's name brings the view that declares it primary", {"orders.regional"}, {}, {"orders", "regions"},
         {}},
        {"a view the query names is not brought twice", {"orders.premium"}, {leaf("customers.tier")},
         {"customers", "orders"}, {false}},
        {"a filter's member is followed like a measure", {"orders.count"}, {leaf("orders.premium")},
         {"orders", "customers"}, {true}},
        {"a member beside an `and` still counts", {"orders.count"},
         {group({leaf("regions.count")}, "orders.premium")}, {"orders", "regions", "customers"}, {true}},
        {"a group that mixes a dimension is not on measures", {"orders.count"},
         {group({leaf("orders.premium"), leaf("orders.status")})}, {"orders", "customers"}, {false}},
        {"a leaf that does not bind brings its view and nothing more", {"orders.count"},
         {leaf("customers.tier.x"), leaf("nowhere")}, {"customers", "nowhere", "orders"}, {false, false}},
    };
    const SemanticLayer model = layer();
    for (const ReachCase& c : cases) {
        QueryRequest request;
        request.measures = c.measures;
        request.filters = c.filters;
        auto bound = bind_query(model, request);
        ASSERT_TRUE(bound) << c.label << ": " << bound.error().message;
        EXPECT_EQ(needed_views(model, query_members(*bound)), c.needed) << c.label;
        std::vector<bool> on_measures;
        for (const BoundFilter& filter : bound->filters) on_measures.push_back(filter_is_on_measures(filter));
        // Comparing whole vectors also checks that binding kept one bound filter for each
        // requested one, in the same order.
        EXPECT_EQ(on_measures, c.on_measures) << c.label;
    }
}

TEST(MemberReachTest, ShiftMeasuresAreFoundThroughReferences) {
    Measure shifted = measure("last_year", MeasureType::Sum, "amount");
    // The shift is what marks this measure; its type and expression are those of an ordinary sum.
    shifted.shift = Shift{"count", "month", ShiftDirection::Prior, std::nullopt, std::nullopt};
    SemanticLayer model = fixture::make_layer({fixture::view(
        "orders", {}, {measure("count", MeasureType::Count), shifted,
                       measure("ratio", MeasureType::Number, "{{ count }} / {{ orders.last_year }}"),
                       measure("loop", MeasureType::Number, "{{ orders.loop }}")})});
    EXPECT_TRUE(references_shift_measure(model, "orders", "last_year"));
    // ratio has no shift of its own. It is found through its qualified reference to last_year,
    // beside a bare reference to count that leads to no shift.
    EXPECT_TRUE(references_shift_measure(model, "orders", "ratio"));
    EXPECT_FALSE(references_shift_measure(model, "orders", "count"));
    // loop refers only to itself, so the search has to stop at a measure it has already seen and
    // answer false.
    EXPECT_FALSE(references_shift_measure(model, "orders", "loop"));
    // An unknown view is answered with false as well.
    EXPECT_FALSE(references_shift_measure(model, "nowhere", "count"));
}

}  // namespace
}  // namespace tessera
