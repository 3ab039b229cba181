#include "base/unicode.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unicode/uchar.h>

#include <cstring>
#include <string>

namespace tessera {
namespace {

// A zero-filled mapping whose pages cost nothing until written: a text of several GiB in which
// only the bytes a test writes are real.
class LargeText {
public:
    explicit LargeText(std::size_t size) : size_(size) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~LargeText() {
        if (data_ != nullptr) munmap(data_, size_);
    }
    LargeText(const LargeText&) = delete;
    LargeText& operator=(const LargeText&) = delete;

    bool ok() const { return data_ != nullptr; }
    void write(std::size_t pos, std::string_view bytes) { std::memcpy(data_ + pos, bytes.data(), bytes.size()); }
    std::string_view view() const { return {data_, size_}; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

constexpr std::size_t kTwoGiB = std::size_t{1} << 31;
constexpr std::size_t kFourGiB = std::size_t{1} << 32;

TEST(UnicodeTest, AsciiPropertiesAreIcusOwn) {
    for (char32_t c = 0; c < 0x80; ++c) {
        const auto u = static_cast<UChar32>(c);
        const auto type = u_charType(u);
        EXPECT_EQ(is_alphabetic(c), static_cast<bool>(u_hasBinaryProperty(u, UCHAR_ALPHABETIC))) << int(c);
        EXPECT_EQ(is_numeric(c), type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
            << int(c);
        EXPECT_EQ(is_whitespace(c), static_cast<bool>(u_hasBinaryProperty(u, UCHAR_WHITE_SPACE))) << int(c);
    }
}

TEST(UnicodeTest, DecodesAndTrimsPastTwoAndFourGiB) {
    const std::size_t size = kFourGiB + 4096;
    LargeText text(size);
    ASSERT_TRUE(text.ok()) << "cannot map " << size << " bytes";
    struct Case {
        std::size_t pos;
        const char* bytes;
        char32_t expected;
        std::size_t length;
    };
    const Case cases[] = {
        {kTwoGiB - 1, "\xc3\xa9", U'\u00e9', 2},      // straddles 2^31
        {kTwoGiB + 3, "\xe2\x82\xac", U'\u20ac', 3},  // past 2^31
        {kFourGiB + 7, "\xf0\x9f\x98\x80", U'\U0001F600', 4},  // past 2^32, where 32 bits wrap to 7
        {kFourGiB + 20, "\xe2\x82", U'\uFFFD', 2},    // cut short by a zero byte
        {kFourGiB + 30, "\xff", U'\uFFFD', 1},
    };
    for (const Case& c : cases) text.write(c.pos, c.bytes);
    for (const Case& c : cases) {
        std::size_t length = 0;
        EXPECT_EQ(decode_utf8(text.view(), c.pos, length), c.expected) << c.pos;
        EXPECT_EQ(length, c.length) << c.pos;
    }
    std::size_t length = 0;
    EXPECT_EQ(decode_utf8(text.view(), size, length), U'\uFFFD');
    EXPECT_EQ(length, 1u);

    // Trailing white space at the end of the text, ASCII and not; the leading zero byte is not white space.
    const std::string_view tail = "x \t\xe3\x80\x80\n\xc2\x85";
    text.write(size - tail.size(), tail);
    const std::string_view trimmed = trim(text.view());
    EXPECT_EQ(trimmed.data(), text.view().data());
    EXPECT_EQ(trimmed.size(), size - tail.size() + 1);
    // A view that starts past 2^31 and is white space after its first character.
    const std::string_view late = text.view().substr(size - tail.size() - 2);
    EXPECT_EQ(trim(late), late.substr(0, 3));
}

// Lower-casing a capital sigma depends on the letters around it; mapping a text in pieces must
// give what mapping it whole gives, wherever the pieces would fall. (Pieces of 24 bytes or more
// always hold a clean split in these texts.)
TEST(UnicodeTest, CaseMappingInPiecesEqualsTheWholeMapping) {
    const std::string texts[] = {
        "ΑΣΑ ΑΣ ΣΑΣ ΑΣΑΣΑ ΟΔΟΣ. ΟΔΟΣ, ΑΣ\u0301Α ΑΣ\u0301 Σ ΑΣ'Α ΑΣ.Α ΑΣ1",
        "abc ΑΣΑΣΑΣΑ xyz ΣΑΣ\u0301\u0301\u0301ΑΣ ΑΣ",
        "Straße İstanbul ﬃ ΐ ΑΣ ǅ ΣΣΣ Ω",
    };
    for (const std::string& text : texts) {
        const std::string lower = to_lower(text);
        const std::string upper = to_upper(text);
        for (std::size_t piece = 8; piece <= text.size() + 1; ++piece) {
            EXPECT_EQ(detail::to_upper_in_pieces(text, piece), upper) << "piece " << piece;
            if (piece >= 24) {
                EXPECT_EQ(detail::to_lower_in_pieces(text, piece), lower) << "piece " << piece;
            }
        }
    }
    EXPECT_EQ(to_lower("ΑΣΑ ΑΣ"), "ασα ας");
    EXPECT_EQ(to_upper("straße"), "STRASSE");
}

}  // namespace
}  // namespace tessera
