/*
 * Checks that a font request carries the given name, weight, height and italic flag, leaves the
 * other measures at zero, and shortens a long face name without splitting a UTF-8 character.
 */
#include "Belltide/face_font.h"

#include <gtest/gtest.h>

#include <string>

namespace belltide {
namespace {

TEST(FaceFont, FillsTheFontRequestAndNothingElse) {
    const handset::LOGFONT font = FaceFontRequest("Segoe Condensed", 700, -12, true);
    EXPECT_EQ(font.height, -12);
    EXPECT_EQ(font.weight, 700);
    EXPECT_EQ(font.italic, 1);
    EXPECT_EQ(font.pitchAndFamily, 0x12);
    EXPECT_EQ(std::string(font.faceName), "Segoe Condensed");
    EXPECT_EQ(font.width + font.escapement + font.orientation, 0);
    EXPECT_EQ(font.underline + font.strikeOut + font.charSet + font.outPrecision +
                  font.clipPrecision + font.quality,
              0);

    // The name field has 32 bytes including the terminator, so 31 of the 40 letters remain.
    const handset::LOGFONT longName = FaceFontRequest(std::string(40, 'F'), 400, 10, false);
    EXPECT_EQ(std::string(longName.faceName), std::string(31, 'F'));
    EXPECT_EQ(longName.italic, 0);
}

// Twenty two-byte characters make 40 bytes, so the limit falls on an odd byte inside a character.
TEST(FaceFont, ALongNameIsCutBetweenCharacters) {
    std::string accented;
    for (int i = 0; i < 20; ++i) accented += "\xC3\xA9";  // U+00E9, two bytes each
    const handset::LOGFONT font = FaceFontRequest(accented, 400, 10, false);
    // 31 bytes would end inside the 16th character: 15 whole ones stay.
    EXPECT_EQ(std::string(font.faceName), accented.substr(0, 30));
}

}  // namespace
}  // namespace belltide
