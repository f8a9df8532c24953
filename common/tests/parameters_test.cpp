// Keyed parameters in one command line.
#include "common/parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace belltide {
namespace {

// Checks GetParameter, which finds a key in a command line and copies the value behind it into the
// caller's buffer. The capacity goes in as the room in the buffer and comes back as the units
// used, terminator included. The table covers where keys and values begin and end; the other tests
// cover small, absent and oversized buffers.
struct Case {
    const char16_t* line;
    const char16_t* key;
    bool found;
    std::u16string value;
};

// A key counts at the start of the line or after a space, and its case matters. A leading quote
// makes the value run to the next quote or the line's end; otherwise it ends at a space, so "/F=
// x" gives an empty value, and inner quotes are kept.
TEST(GetParameter, FindsTheValueOfTheFirstKeyThatStartsAWord) {
    const Case cases[] = {
        {u"/F=abc", u"/F=", true, u"abc"},
        {u"x/F=abc /F=def", u"/F=", true, u"def"},
        {u"/F=\"a b\" c", u"/F=", true, u"a b"},
        {u"/F=\"a b c", u"/F=", true, u"a b c"},
        {u"/F= x", u"/F=", true, u""},
        {u"/f=abc", u"/F=", false, u""},
        {u"x/F=abc", u"/F=", false, u""},
        {u"a  /F=x\"y\" z", u"/F=", true, u"x\"y\""},
        {u"/F=/F=abc", u"/F=", true, u"/F=abc"},
        {u"-s Meeting", u"-s ", true, u"Meeting"},
        {u"", u"/F=", false, u""},
        {u"/F=", u"/F=", true, u""},
        {u"/F=\"\"", u"/F=", true, u""},
    };
    for (const Case& c : cases) {
        char16_t buffer[64];
        // The filler shows that a failed search writes nothing.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        uint16_t capacity = 64;
        ASSERT_EQ(GetParameter(c.line, c.key, buffer, &capacity), c.found)
            << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
        if (!c.found) {
            EXPECT_EQ(capacity, 64);
            EXPECT_EQ(buffer[0], u'#');
            continue;
        }
        EXPECT_EQ(std::u16string(buffer), c.value);
        EXPECT_EQ(capacity, c.value.size() + 1);
    }
}

TEST(GetParameter, CapacityBoundsWhatIsWritten) {
    std::u16string line = u"/F=" + std::u16string(300, u'v');
    char16_t buffer[300];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    uint16_t capacity = 259;
    ASSERT_TRUE(GetParameter(line.c_str(), u"/F=", buffer, &capacity));
    EXPECT_EQ(capacity, 259);
    EXPECT_EQ(std::u16string(buffer), std::u16string(258, u'v'));
    // 258 units and the terminator fill indexes 0 to 258, so index 259 must be untouched.
    EXPECT_EQ(buffer[259], u'#');

    // Without a buffer the incoming 7 is ignored and the full need is reported: 300 units plus the
    // terminator.
    uint16_t sizing = 7;
    ASSERT_TRUE(GetParameter(line.c_str(), u"/F=", nullptr, &sizing));
    EXPECT_EQ(sizing, 301);

    uint16_t zero = 0;
    buffer[0] = u'#';
    ASSERT_TRUE(GetParameter(line.c_str(), u"/F=", buffer, &zero));
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(buffer[0], u'#');

    uint16_t one = 1;
    ASSERT_TRUE(GetParameter(u"/F=abc", u"/F=", buffer, &one));
    EXPECT_EQ(one, 1);
    EXPECT_EQ(buffer[0], 0);
}

TEST(GetParameter, AbsentInputsAndHugeValues) {
    uint16_t capacity = 5;
    char16_t buffer[5] = {u'#'};
    EXPECT_FALSE(GetParameter(nullptr, u"/F=", buffer, &capacity));
    EXPECT_FALSE(GetParameter(u"/F=a", nullptr, buffer, &capacity));
    EXPECT_FALSE(GetParameter(u"/F=a", u"/F=", buffer, nullptr));
    EXPECT_EQ(capacity, 5);
    EXPECT_EQ(buffer[0], u'#');

    std::u16string huge = u"/F=" + std::u16string(70000, u'v');
    ASSERT_TRUE(GetParameter(huge.c_str(), u"/F=", nullptr, &capacity));
    EXPECT_EQ(capacity, 0xFFFF);  // the length does not fit; the largest capacity is reported
}

}  // namespace
}  // namespace belltide
