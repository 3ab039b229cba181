#include "model/records/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/readers/loader.h"

namespace tessera {
namespace {

// A view of `count` measures m0..m{count-1} (so m1 is a prefix of m10..m19), written in reverse,
// with a second `m3` after the first, and as many dimensions and segments.
std::string wide_view(int count) {
    std::string text = "name: wide\ntable: t\ndimensions:\n";
    for (int i = count - 1; i >= 0; --i) text += "  - {name: d" + std::to_string(i) + ", type: string, expr: c}\n";
    text += "measures:\n";
    for (int i = count - 1; i >= 0; --i) text += "  - {name: m" + std::to_string(i) + ", type: sum, expr: first}\n";
    text += "  - {name: m3, type: sum, expr: second}\nsegments:\n";
    for (int i = count - 1; i >= 0; --i) text += "  - {name: s" + std::to_string(i) + ", expr: 'true'}\n";
    return text;
}

// Every lookup of the view agrees with a scan of its lists, for present and absent names.
void expect_lookups_match_scan(const View& view, int count) {
    for (int i = -1; i <= count; ++i) {
        std::string n = std::to_string(i);
        for (const std::string& name : {"m" + n, "d" + n, "s" + n}) {
            const Measure* measure = nullptr;
            for (const Measure& m : view.measures)
                if (!measure && m.name == name) measure = &m;
            const Dimension* dimension = nullptr;
            for (const Dimension& d : view.dimensions)
                if (!dimension && d.name == name) dimension = &d;
            const Segment* segment = nullptr;
            for (const Segment& s : view.segments)
                if (!segment && s.name == name) segment = &s;
            EXPECT_EQ(view.find_measure(name), measure) << name;
            EXPECT_EQ(view.find_dimension(name), dimension) << name;
            EXPECT_EQ(view.find_segment(name), segment) << name;
        }
    }
}

TEST(ViewTest, LookupsOfALoadedViewMatchAScanAtEveryWidth) {
    // Below, at and above the width from which lists are indexed.
    for (int count : {4, static_cast<int>(View::kIndexedFrom) - 1, static_cast<int>(View::kIndexedFrom), 40}) {
        auto views = load_views({wide_view(count)});
        ASSERT_TRUE(views) << views.error();
        const View& view = views->front();
        expect_lookups_match_scan(view, count);
        ASSERT_NE(view.find_measure("m3"), nullptr);
        EXPECT_EQ(*view.find_measure("m3")->expr, "first") << "the first of a repeated name";
    }
}

TEST(ViewTest, IndexHoldsAcrossMovesAndCopiesOfTheViews) {
    auto views = load_views({wide_view(40)});
    ASSERT_TRUE(views) << views.error();
    std::vector<View> moved = std::move(*views);
    moved.reserve(moved.capacity() * 4);  // the views themselves move
    expect_lookups_match_scan(moved.front(), 40);
    const View copy = moved.front();
    expect_lookups_match_scan(copy, 40);
    EXPECT_EQ(copy.find_measure("m7"), &copy.measures[copy.measures.size() - 9]) << "points into the copy";
}

TEST(ViewTest, AListChangedAfterIndexingIsStillSearchedWhole) {
    auto views = load_views({wide_view(40)});
    ASSERT_TRUE(views) << views.error();
    View& view = views->front();
    Measure late;
    late.name = "late";
    view.measures.push_back(late);
    ASSERT_NE(view.find_measure("late"), nullptr);
    EXPECT_EQ(view.find_measure("late")->name, "late");
    expect_lookups_match_scan(view, 40);
}

}  // namespace
}  // namespace tessera
