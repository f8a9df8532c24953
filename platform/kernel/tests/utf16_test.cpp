// The UTF-16 codec: UTF-16LE bytes of every length, lone and paired surrogates wherever they
// stand, and the round trips the files and the registry depend on.
#include "platform/kernel/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using handset::DecodeUtf16Le;
using handset::Utf16End;
using handset::Utf16LeToUtf8;

std::string Bytes(std::u16string_view units) {
    std::string bytes;
    handset::AppendUtf16Le(units, &bytes);
    return bytes;
}

TEST(Utf16Codec, EncodesLittleEndianUnitsWithoutTerminator) {
    EXPECT_EQ(Bytes(u"A\u00e9\u20ac"), std::string("A\0\xe9\0\xac\x20", 6));
    std::vector<uint8_t> vector{0x7F};
    handset::AppendUtf16Le(u"\U0001F600", &vector);
    EXPECT_EQ(vector, (std::vector<uint8_t>{0x7F, 0x3D, 0xD8, 0x00, 0xDE}));
}

// An odd byte at the end is no unit: each odd length decodes as the even length before it.
TEST(Utf16Codec, DropsTheTrailingOddByteAtEveryLength) {
    const std::string even = Bytes(u"ab\u0100\xD83D\xDE00z");
    for (size_t length = 0; length <= even.size(); ++length) {
        SCOPED_TRACE(length);
        std::string bytes = even.substr(0, length);
        const std::u16string expected = DecodeUtf16Le(even.substr(0, length & ~size_t{1}));
        EXPECT_EQ(expected.size(), length / 2);
        EXPECT_EQ(DecodeUtf16Le(bytes), expected);
        if (length % 2 == 1) {
            bytes.back() = '\xFF';  // whatever the odd byte holds
            EXPECT_EQ(DecodeUtf16Le(bytes), expected);
            EXPECT_EQ(Utf16LeToUtf8(bytes), handset::Utf16ToUtf8(expected));
        }
    }
}

TEST(Utf16Codec, StopsAtTheFirstZeroOnlyWhenAsked) {
    const std::string bytes = Bytes(std::u16string(u"ab\0cd\0", 6));
    EXPECT_EQ(DecodeUtf16Le(bytes, Utf16End::FirstZero), u"ab");
    EXPECT_EQ(DecodeUtf16Le(bytes), std::u16string(u"ab\0cd\0", 6));
    EXPECT_EQ(DecodeUtf16Le(Bytes(std::u16string(u"\0x", 2)), Utf16End::FirstZero), u"");
    // A zero byte is not a zero unit.
    EXPECT_EQ(DecodeUtf16Le(std::string("\0\x01", 2), Utf16End::FirstZero), u"\u0100");
    // The odd byte after the last unit is no zero unit either.
    EXPECT_EQ(Utf16LeToUtf8(std::string("a\0\0", 3), Utf16End::FirstZero), "a");
}

struct SurrogateCase {
    const char* name;
    std::u16string units;
    std::string utf8;
};

// A lone surrogate becomes U+FFFD on its own; the unit after it is decoded afresh.
TEST(Utf16Codec, LoneSurrogatesBecomeReplacementsWhereverTheyStand) {
    const std::string kFffd = "\xEF\xBF\xBD";
    const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, D83D DE00
    const SurrogateCase cases[] = {
        {"pair alone", u"\xD83D\xDE00", kGrin},
        {"pair at start", u"\xD83D\xDE00xy", kGrin + "xy"},
        {"pair in middle", u"x\xD83D\xDE00y", "x" + kGrin + "y"},
        {"pair at end", u"xy\xD83D\xDE00", "xy" + kGrin},
        {"high alone", u"\xD800", kFffd},
        {"high at start", u"\xDBFFxy", kFffd + "xy"},
        {"high in middle", u"x\xD83Dy", "x" + kFffd + "y"},
        {"high at end", u"xy\xD83D", "xy" + kFffd},
        {"low alone", u"\xDFFF", kFffd},
        {"low at start", u"\xDC00xy", kFffd + "xy"},
        {"low in middle", u"x\xDE00y", "x" + kFffd + "y"},
        {"low at end", u"xy\xDE00", "xy" + kFffd},
        {"low before high", u"\xDE00\xD83D", kFffd + kFffd},
        {"two highs then a low", u"\xD83D\xD83D\xDE00", kFffd + kGrin},
        {"pair then lone low", u"\xD83D\xDE00\xDE00", kGrin + kFffd},
        {"high before a zero", std::u16string(u"\xD83D\0", 2), kFffd + std::string(1, '\0')},
        {"edges of the plane", u"\xD800\xDC00\xDBFF\xDFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"just outside the surrogates", u"\xD7FF\xE000", "\xED\x9F\xBF\xEE\x80\x80"},
    };
    for (const SurrogateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handset::Utf16ToUtf8(c.units), c.utf8);
        EXPECT_EQ(Utf16LeToUtf8(Bytes(c.units)), c.utf8);
        // Half a unit more changes nothing.
        EXPECT_EQ(Utf16LeToUtf8(Bytes(c.units) + '\xD8'), c.utf8);
    }
}

// What the files hold is what the text was: every well-formed text survives both ways.
TEST(Utf16Codec, WellFormedTextRoundTrips) {
    for (std::string text : {"", "Meeting", "Besprechung \xC3\xBC", "\xE2\x82\xAC 5",
                             "\xF0\x9F\x98\x80 x \xF4\x8F\xBF\xBF"}) {
        SCOPED_TRACE(text);
        const std::u16string units = handset::Utf8ToUtf16(text);
        EXPECT_EQ(handset::Utf16Length(text), units.size());
        EXPECT_EQ(handset::Utf16ToUtf8(units), text);
        EXPECT_EQ(DecodeUtf16Le(Bytes(units)), units);
    }
    EXPECT_EQ(handset::Utf16Length("\xF0\x9F\x98\x80"), 2u);
}

// Malformed UTF-8 gives one U+FFFD per byte that starts no character, and goes on.
TEST(Utf16Codec, MalformedUtf8BecomesReplacements) {
    EXPECT_EQ(handset::Utf8ToUtf16("a\x80z"), u"a\uFFFDz");
    EXPECT_EQ(handset::Utf8ToUtf16("\xC3"), u"\uFFFD");              // cut short at the end
    EXPECT_EQ(handset::Utf8ToUtf16("\xE2\x82z"), u"\uFFFD\uFFFDz");  // cut short in the middle
    EXPECT_EQ(handset::Utf8ToUtf16("\xFF\xFE"), u"\uFFFD\uFFFD");
}

}  // namespace
