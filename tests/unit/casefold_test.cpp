// Comparison of resource names ignoring case.
#include <gtest/gtest.h>

#include "support/casefold.h"

namespace {

using support::equalsIgnoringCase;

// Whole texts are compared letter by letter after folding, so the two sides need not have the same
// byte length.
TEST(CaseFold, ComparesWholeTexts) {
    EXPECT_TRUE(equalsIgnoringCase("\xc5\x81\xc3\x93" "D\xc5\xb9", "\xc5\x82\xc3\xb3" "d\xc5\xba"));  // ŁÓDŹ
    EXPECT_TRUE(equalsIgnoringCase("\xef\xac\x81le", "FILE"));                       // fi ligature
    EXPECT_FALSE(equalsIgnoringCase("\xc3\x97", "\xc3\xb7"));                         // × is no letter
    // A sequence cut short does not match the complete sequence it begins.
    EXPECT_FALSE(equalsIgnoringCase("\xc3", "\xc3\xa3"));                             // malformed
    // Byte-identical input compares equal even when it is not valid UTF-8.
    EXPECT_TRUE(equalsIgnoringCase("\xff", "\xff"));                                  // equal bytes
}

// Encodes a code point as two bytes below 0x800 and as three otherwise; every value passed here
// lies between 0xC0 and 0xFF5A, which those two forms cover. For 0x17F: 0xC0 | 0x5 = 0xC5, then
// 0x80 | 0x3F = 0xBF.
std::string utf8(char32_t c) {
    if (c < 0x800) return {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    return {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
}

// The first and the last capital of each range the folding knows, with its small letter.
TEST(CaseFold, TheEndsOfEachRange) {
    // Most pairs differ by one or by 0x20, others by 0x10 or 0x1A, and {0x178, 0xFF} and {0x1E9E,
    // 0xDF} fold into a different block, so each pair is listed rather than derived from an
    // offset.
    const std::pair<char32_t, char32_t> letters[] = {
        {0xC0, 0xE0},     {0xDE, 0xFE},     {0x100, 0x101},   {0x12E, 0x12F},   {0x132, 0x133},   {0x136, 0x137},
        {0x139, 0x13A},   {0x147, 0x148},   {0x14A, 0x14B},   {0x176, 0x177},   {0x178, 0xFF},    {0x179, 0x17A},
        {0x17D, 0x17E},   {0x1E00, 0x1E01}, {0x1E94, 0x1E95}, {0x1E9E, 0xDF},   {0x1EA0, 0x1EA1}, {0x1EFE, 0x1EFF},
        {0x2160, 0x2170}, {0x216F, 0x217F}, {0x24B6, 0x24D0}, {0x24CF, 0x24E9}, {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A}};
    // The capital is printed in hex on failure so the failing pair can be found.
    for (const auto& [capital, small] : letters)
        EXPECT_TRUE(equalsIgnoringCase(utf8(capital), utf8(small))) << std::hex << unsigned(capital);
    // A two-byte letter matches a single ASCII byte here.
    EXPECT_TRUE(equalsIgnoringCase(utf8(0x17F), "S"));  // long s
}

TEST(CaseFold, OnlyWellFormedUtf8IsValid) {
    // Each sequence length appears at its smallest and largest value, plus the sequences just
    // below and just above the three-byte span that the bad list rejects as surrogates.
    for (const char* good : {"", "abc", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                             "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(support::isValidUtf8(good)) << good;
    // PrintToString shows the bytes escaped, since most of these strings cannot be printed as they
    // are.
    for (const char* bad : {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",  // stray, overlong
                            "\xED\xA0\x80", "\xED\xBF\xBF",                                  // surrogates
                            "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF", "\xF8\x88\x80\x80\x80",       // beyond U+10FFFF
                            "\xC3", "a\xE2\x82", "\xE2\x28\xA1"})                             // cut short
        EXPECT_FALSE(support::isValidUtf8(bad)) << testing::PrintToString(std::string(bad));
}

}  // namespace
