#include "generators/motif/motif_literal.h"

#include <gtest/gtest.h>

#include <string>

#include "base/regex.h"

namespace tessera {
namespace {

// The number syntax as a pattern, for comparison on short texts (where it cannot give up).
bool number_pattern_matches(std::string_view text) {
    static const Regex pattern(R"(^[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|(?i:inf|infinity|nan))\z)");
    auto found = pattern.try_search(text);
    EXPECT_TRUE(found.has_value()) << text;
    return found.value_or(false);
}

// A leading '-' keeps a text from reading as an identifier, so only the number check decides.
bool is_safe(const std::string& text) { return bind_literal("p", Value(text)).has_value(); }

TEST(MotifLiteralTest, NumbersAreWhatTheNumberSyntaxSays) {
    const std::string alphabet = "+-.eE19iInNfFaty x";
    std::string text;
    // Every text of up to four characters over the alphabet, after the '-'.
    const auto visit = [&](auto& self, std::size_t depth) -> void {
        const std::string candidate = "-" + text;
        ASSERT_EQ(is_safe(candidate), number_pattern_matches(candidate)) << candidate;
        if (depth == 4) return;
        for (char c : alphabet) {
            text.push_back(c);
            self(self, depth + 1);
            text.pop_back();
        }
    };
    visit(visit, 0);
    for (const char* name : {"-infinity", "-INFINITY", "-Nan", "-1.5e+10", "-.5E-3", "-12."})
        EXPECT_TRUE(is_safe(name)) << name;
}

TEST(MotifLiteralTest, LongRunsOfDigitsGetAnAnswer) {
    const std::string digits(100'000, '1');
    EXPECT_TRUE(is_safe("-" + digits + ".5e-3"));
    EXPECT_FALSE(is_safe("-" + digits + "-"));
}

}  // namespace
}  // namespace tessera
