/*
 * Checks how values given to motif parameters become SQL text, and which of them are refused with
 * what message. One half compares the number check of bind_literal with a regular expression over
 * many short texts, then tries very long ones. The other half covers parameters named window,
 * which follow a stricter rule. A shared table of window values is run through bind_literal, as
 * for a request, and through check_motifs, as for a declared default, so both ways in must accept
 * and refuse the same values.
 */
#include "generators/motif/motif_literal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/regex.h"
#include "model/checks/schema_checks.h"

namespace tessera {
namespace {

// The number syntax as a pattern, for comparison on short texts (where it cannot give up).
bool number_pattern_matches(std::string_view text) {
    // Compiled once, since the exhaustive test calls this for over a hundred thousand texts. `\z`
    // matches only at the very end of the text, so trailing characters are refused.
    static const Regex pattern(R"(^[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|(?i:inf|infinity|nan))\z)");
    auto found = pattern.try_search(text);
    EXPECT_TRUE(found.has_value()) << text;
    // A search that gave up has already failed the expectation above; false merely lets the
    // comparison go on.
    return found.value_or(false);
}

// A leading '-' keeps a text from reading as an identifier, so only the number check decides.
bool is_safe(const std::string& text) { return bind_literal("p", Value(text)).has_value(); }

TEST(MotifLiteralTest, NumbersAreWhatTheNumberSyntaxSays) {
    // The 18 characters can spell signs, exponents, `inf` and `nan` in mixed case, and near misses
    // with a blank or an `x`. Up to four of them make 1 + 18 + 324 + 5832 + 104976 = 111151 texts.
    const std::string alphabet = "+-.eE19iInNfFaty x";
    std::string text;
    // Every text of up to four characters over the alphabet, after the '-'.
    const auto visit = [&](auto& self, std::size_t depth) -> void {
        const std::string candidate = "-" + text;
        // ASSERT_EQ needs a function returning void and leaves only the current call. The caller
        // still pops its character, so the shared text stays balanced.
        ASSERT_EQ(is_safe(candidate), number_pattern_matches(candidate)) << candidate;
        if (depth == 4) return;
        for (char c : alphabet) {
            text.push_back(c);
            self(self, depth + 1);
            text.pop_back();
        }
    };
    // The first candidate is a lone "-", which has neither digits nor a name and must be refused.
    visit(visit, 0);
    // `infinity` is longer than the four characters tried above, so the long forms are named here.
    for (const char* name : {"-infinity", "-INFINITY", "-Nan", "-1.5e+10", "-.5E-3", "-12."})
        EXPECT_TRUE(is_safe(name)) << name;
}

TEST(MotifLiteralTest, LongRunsOfDigitsGetAnAnswer) {
    // The expected answers are written out because the pattern may give up on texts this long. In
    // the second text the fault is the last character, so it shows only after the whole run of
    // digits.
    const std::string digits(100'000, '1');
    EXPECT_TRUE(is_safe("-" + digits + ".5e-3"));
    EXPECT_FALSE(is_safe("-" + digits + "-"));
}

// In each row exactly one of written and shown is set. The tests branch on written, and shown must
// not be null in a refused row because a std::string is built from it.
struct WindowCase {
    Value value;
    const char* written;  // the SQL text of an accepted window; nullptr for a refused one
    const char* shown;    // how the message of a refused window shows the value
};

const std::vector<WindowCase>& window_cases() {
    // Accepted text is kept as given: "007" stays 007 and 3.0 stays 3.0. A sign or an exponent is
    // refused even where the value would do, so -0.0 and "1e3" fail, and so does the double 1e20,
    // because it is written with an exponent.
    static const std::vector<WindowCase> cases = {
        {Value(3), "3", nullptr},
        {Value(std::int64_t{0}), "0", nullptr},
        {Value(std::uint64_t{7}), "7", nullptr},
        {Value(2.5), "2.5", nullptr},
        {Value(3.0), "3.0", nullptr},
        {Value("7"), "7", nullptr},
        {Value("2.5"), "2.5", nullptr},
        {Value("007"), "007", nullptr},
        {Value(-111), nullptr, "-111"},
        {Value("-111"), nullptr, "-111"},
        {Value(-2.5), nullptr, "-2.5"},
        {Value(-0.0), nullptr, "-0.0"},
        {Value("+3"), nullptr, "+3"},
        {Value("1.5e-3"), nullptr, "1.5e-3"},
        {Value("1e3"), nullptr, "1e3"},
        {Value(1e20), nullptr, "1e20"},
        {Value("3."), nullptr, "3."},
        {Value(".5"), nullptr, ".5"},
        {Value("2.5.1"), nullptr, "2.5.1"},
        {Value("inf"), nullptr, "inf"},
        {Value("-Infinity"), nullptr, "-Infinity"},
        {Value("NaN"), nullptr, "NaN"},
        {Value(std::numeric_limits<double>::infinity()), nullptr, "inf"},
        {Value(-std::numeric_limits<double>::infinity()), nullptr, "-inf"},
        {Value(std::numeric_limits<double>::quiet_NaN()), nullptr, "nan"},
        {Value("rows"), nullptr, "rows"},
        {Value("b.orders__count"), nullptr, "b.orders__count"},
        {Value("\u0663"), nullptr, "\u0663"},  // ARABIC-INDIC DIGIT THREE: a letter or digit, not an ASCII digit
        {Value(""), nullptr, ""},
        {Value(true), nullptr, "true"},
        {Value(false), nullptr, "false"},
    };
    return cases;
}

// The part of the message that both ways in share; the callers put their own prefix before it.
std::string window_reason(const char* shown) {
    return std::string("must be a plain number of rows (digits, optionally with a decimal part), got '") + shown + "'";
}

TEST(MotifLiteralTest, WindowGivenByTheRequestIsAPlainNumberOfRows) {
    for (const WindowCase& c : window_cases()) {
        auto literal = bind_literal("window", c.value);
        if (c.written != nullptr) {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a literal that holds a value.
            ASSERT_TRUE(literal.has_value()) << c.written << ": " << literal.error();
            EXPECT_EQ(*literal, c.written);
        } else {
            ASSERT_FALSE(literal.has_value()) << c.shown << " was written as " << *literal;
            EXPECT_EQ(literal.error(), "Motif param 'window' " + window_reason(c.shown));
        }
    }
}

TEST(MotifLiteralTest, WindowDeclaredAsADefaultIsCheckedWithTheModel) {
    for (const WindowCase& c : window_cases()) {
        for (MotifKind kind : {MotifKind::Custom, MotifKind::Builtin}) {
            Motif motif;
            // The built-in kind gets a built-in style of name and the custom kind another, and
            // both must give the same result.
            motif.name = kind == MotifKind::Custom ? "smoothed" : "moving_average";
            motif.kind = kind;
            motif.outputs = {{"avg", "AVG({{ measure }}) OVER (ROWS BETWEEN {{ window }} PRECEDING AND CURRENT ROW)"}};
            MotifParam window;
            window.type = MotifParamType::Number;
            window.default_value = c.value;
            motif.params.emplace_back("window", window);
            Errors errors;
            check_motifs({motif}, errors);
            if (c.written != nullptr) {
                EXPECT_TRUE(errors.empty()) << c.written << ": " << errors.front();
            } else {
                // Comparing the whole list also proves that a bad default is reported once, with
                // no second finding beside it.
                EXPECT_EQ(errors, Errors{"[motif:" + motif.name + "] Param 'window' default " + window_reason(c.shown)})
                    << c.shown;
            }
        }
    }
}

// A value the general rule already refuses keeps its message; a member parameter named window
// names a column and is not a row count.
TEST(MotifLiteralTest, WindowRulesComeAfterTheGeneralOnes) {
    // These are refused for their form or type under the name window too, and the message must be
    // the general one, not the one about rows.
    const struct {
        Value value;
        const char* message;
    } refused[] = {
        {Value("6) ; DROP TABLE x --"),
         "Motif param 'window' has unsafe value '6) ; DROP TABLE x --' \u2014 only numbers and identifiers are allowed"},
        {Value(), "Motif param 'window' has unsupported type: null"},
        {Value(Array{Value(3)}), "Motif param 'window' has unsupported type: [3]"},
    };
    for (const auto& c : refused) {
        auto literal = bind_literal("window", c.value);
        ASSERT_FALSE(literal.has_value()) << c.message;
        EXPECT_EQ(literal.error(), c.message);
    }
    // Under another name the general rule is enough: a sign and an exponent pass, and true is
    // written as 1, though window refuses true. value_or turns a refusal into a plain mismatch.
    EXPECT_EQ(bind_literal("threshold", Value("-1.5e-3")).value_or("refused"), "-1.5e-3");
    EXPECT_EQ(bind_literal("threshold", Value(true)).value_or("refused"), "1");

    Motif motif;
    motif.name = "by_window";
    MotifParam window;
    // With the type Dimension the default "orders.region" is fine, while the same name with type
    // Number accepts only plain numbers.
    window.type = MotifParamType::Dimension;
    window.default_value = Value("orders.region");
    motif.params.emplace_back("window", window);
    motif.outputs = {{"n", "COUNT({{ window }})"}};
    Errors errors;
    check_motifs({motif}, errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace tessera
