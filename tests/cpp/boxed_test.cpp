#include "base/boxed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessera {
namespace {

TEST(BoxedTest, ReadsAndAssignsLikeAnOptional) {
    Boxed<std::string> box;
    EXPECT_FALSE(box);
    EXPECT_TRUE(box == std::nullopt);
    EXPECT_THROW(box.value(), std::bad_optional_access);

    box = std::optional<std::string>("sum");
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, "sum");
    EXPECT_EQ(box->size(), 3u);
    EXPECT_TRUE(box == std::string("sum"));

    const std::optional<std::string> absent;
    box = absent;
    EXPECT_FALSE(box);
    box.emplace(2, 'x');
    EXPECT_EQ(box.value(), "xx");
    box = std::nullopt;
    EXPECT_FALSE(box);
}

TEST(BoxedTest, CopiesAreDeepAndIndependent) {
    Boxed<std::vector<std::string>> original(std::vector<std::string>{"a", "b"});
    Boxed<std::vector<std::string>> copy = original;
    copy->push_back("c");
    EXPECT_EQ(original->size(), 2u);
    EXPECT_EQ(copy->size(), 3u);
    EXPECT_FALSE(original == copy);

    Boxed<std::vector<std::string>> assigned;
    assigned = original;
    EXPECT_TRUE(assigned == original);
    Boxed<std::vector<std::string>> moved = std::move(assigned);
    EXPECT_TRUE(moved == original);

    Boxed<std::vector<std::string>> empty;
    Boxed<std::vector<std::string>> empty_copy = empty;
    EXPECT_FALSE(empty_copy);
    EXPECT_TRUE(empty_copy == empty);
}

}  // namespace
}  // namespace tessera
