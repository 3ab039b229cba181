#include "base/regex.h"

#include <gtest/gtest.h>

#include <string>

#include "base/placeholder.h"

namespace tessera {
namespace {

// The pattern the final reference check once used: it backtracks on a long run of blanks.
const Regex& any_placeholder() {
    static const Regex re(R"(\{\{\s*([^{}]+?)\s*\}\})");
    return re;
}

std::string stray_open_before(std::string_view placeholder) {
    return "{{" + std::string(10'000, ' ') + std::string(placeholder);
}

TEST(RegexTest, FailuresAreErrorsNotNonMatches) {
    struct Case {
        std::string subject;
        std::size_t from;
    };
    const Case cases[] = {
        {stray_open_before("{{ nope }}"), 0},  // match limit
        {"{{ a \xff }}", 0},                    // not UTF-8
        {"{{ \xc3\xa9 }}", 4},                  // offset inside a character
    };
    for (const Case& c : cases) {
        auto found = any_placeholder().try_find(c.subject, c.from);
        ASSERT_FALSE(found.has_value()) << c.subject.substr(0, 20);
        EXPECT_FALSE(found.error().message.empty());
        RegexMatch match;
        EXPECT_THROW(static_cast<void>(any_placeholder().find(c.subject, c.from, match)), RegexFailure);
        if (c.from > 0) continue;
        EXPECT_FALSE(any_placeholder().try_search(c.subject).has_value());
        EXPECT_FALSE(any_placeholder().try_find_all(c.subject).has_value());
        EXPECT_THROW(static_cast<void>(any_placeholder().search(c.subject)), RegexFailure);
        EXPECT_THROW(static_cast<void>(any_placeholder().find_all(c.subject)), RegexFailure);
    }
}

TEST(RegexTest, MatchesAndNonMatches) {
    static const Regex qualified(R"(\{\{\s*(\w+)\.(\w+)\s*\}\})");
    const std::string text = "a {{ x.y }} b {{z.w}} {{ nope }}";
    auto all = qualified.try_find_all(text);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].group(text, 1), "x");
    EXPECT_EQ((*all)[1].group(text, 2), "w");
    EXPECT_EQ((*all)[1].start, text.find("{{z"));
    auto none = qualified.try_find(text, (*all)[1].end);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(qualified.try_search("{{ a }}"), false);

    // Empty matches step over whole characters.
    static const Regex empty("x*");
    auto steps = empty.try_find_all("\xc3\xa9x");
    ASSERT_TRUE(steps.has_value());
    ASSERT_EQ(steps->size(), 3u);
    EXPECT_EQ((*steps)[0].end, 0u);
    EXPECT_EQ((*steps)[1].start, 2u);
    EXPECT_EQ((*steps)[1].end, 3u);
    EXPECT_EQ((*steps)[2].start, 3u);
}

// The scan finds what the pattern finds, wherever the pattern gives an answer.
TEST(PlaceholderTest, AgreesWithThePattern) {
    const char* texts[] = {
        "",
        "no braces",
        "{{ a }}",
        "{{a}}",
        "x {{  a.b  }} y {{ c }}",
        "{{}} {{ a }}",
        "{{ }}",
        "{{   }}",
        "{{\t\n}}",
        "{{ \u3000 }}",
        "{{\u3000a\u2003}}",
        "{{\u00a0a\u00a0}}",
        "{{\u2028a\u2029}}",
        "{{\u0085a\u0085}}",
        "{{\u180ea\u200b}}",
        "{{{ a }}}",
        "{{{{ a }}",
        "{ { a }}",
        "{{ a } }} {{ b }}",
        "{{ a { b }} {{ c }}",
        "{{ a }",
        "{{ a",
        "}} {{ é ü }}",
        "{{ a b c }}",
        "{{ variables.x }} {{ y }}",
    };
    for (std::string_view text : texts) {
        std::size_t from = 0;
        while (true) {
            auto expected = any_placeholder().try_find(text, from);
            ASSERT_TRUE(expected.has_value()) << text;
            auto found = find_placeholder(text, from);
            ASSERT_EQ(found.has_value(), expected->has_value()) << text << " from " << from;
            if (!found) break;
            const RegexMatch& m = **expected;
            EXPECT_EQ(found->start, m.start) << text;
            EXPECT_EQ(found->end, m.end) << text;
            EXPECT_EQ(found->reference, m.group(text, 1)) << text;
            from = found->end;
        }
    }
}

TEST(PlaceholderTest, FindsThePlaceholderAfterALongStrayOpen) {
    const std::string text = stray_open_before("{{ nope }} tail");
    auto found = find_placeholder(text);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->start, 10'002u);
    EXPECT_EQ(found->reference, "nope");
    EXPECT_FALSE(find_placeholder(text, found->end).has_value());
}

}  // namespace
}  // namespace tessera
