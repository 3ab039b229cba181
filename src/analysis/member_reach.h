// What the members of a query reach through the expressions they are written from: the views
// they need joined, and whether a measure leads to a shift measure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/bound_query.h"
#include "analysis/semantic_layer.h"

namespace tessera {

struct MemberRef {
    std::string_view view;
    std::string_view member;
};

// A part of a bound query, member by member: the views the members stand on and the members
// to follow from there. A filter whose member did not bind brings its view and nothing to follow.
// It views the bound query, which must outlive it.
class MemberSet {
public:
    void add(MemberRef member);
    void add_measures(const std::vector<BoundMeasure>& measures);
    // Dimensions, segments, then time dimensions.
    void add_grouping(const BoundQuery& query);
    // The filter's member, then those of its `and` and `or` branches.
    void add_filter(const BoundFilter& filter);

    const std::vector<std::string_view>& views() const { return views_; }
    const std::vector<MemberRef>& members() const { return members_; }

private:
    std::vector<std::string_view> views_;
    std::vector<MemberRef> members_;
};

// The members of a query: measures, dimensions, segments, time dimensions and filters.
MemberSet query_members(const BoundQuery& query);

// The set's views, sorted, then the views that its members' expressions reach, in the order
// found: a `{{ view.member }}` reference brings its view, an entity's name the view that
// declares it primary (the first by name) unless a view already needed declares it so.
std::vector<std::string> needed_views(const SemanticLayer& layer, const MemberSet& members);

// True when the measure is a shift measure or reaches one through its template references.
bool references_shift_measure(const SemanticLayer& layer, std::string_view view, std::string_view member);

}  // namespace tessera
