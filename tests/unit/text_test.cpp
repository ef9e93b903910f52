// Text the library reads: resource names compared ignoring case and checked as UTF-8, the shapes of
// time-service names that the tests through tiktal_init do not reach, the in-place scanner of
// time-service answers, and checked JSON access (the kind of each mismatch, deep equality, created
// numbers).
#include <gtest/gtest.h>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <string>

#include "client/envelope.h"
#include "client/horlo_uri.h"
#include "errors/zrerr.h"
#include "json/zrjsonlh.h"
#include "support/casefold.h"

namespace {

using support::equalsIgnoringCase;

// Encodes one code point as two UTF-8 bytes below 0x800 and as three above, so callers pass only
// points from 0x80 to 0xFFFF. For example, 0x100 gives 0xC4 0x80: 0xC0 | 4, then 0x80 | 0.
std::string utf8(char32_t c) {
    if (c < 0x800) return {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    return {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
}

// Whole texts, and the first and the last capital of each range the folding knows with its small letter.
TEST(CaseFold, ComparesWholeTextsAndTheEndsOfEachRange) {
    EXPECT_TRUE(equalsIgnoringCase("\xc5\x81\xc3\x93\x44\xc5\xb9", "\xc5\x82\xc3\xb3\x64\xc5\xba"));  // ŁÓDŹ
    EXPECT_TRUE(equalsIgnoringCase("\xef\xac\x81le", "FILE"));                                        // fi ligature
    EXPECT_FALSE(equalsIgnoringCase("\xc3\x97", "\xc3\xb7"));                                         // × is no letter
    EXPECT_FALSE(equalsIgnoringCase("\xc3", "\xc3\xa3"));                                             // malformed
    EXPECT_TRUE(equalsIgnoringCase("\xff", "\xff"));                                                  // equal bytes
    const std::pair<char32_t, char32_t> letters[] = {
        {0xC0, 0xE0},     {0xDE, 0xFE},     {0x100, 0x101},   {0x12E, 0x12F},   {0x132, 0x133},   {0x136, 0x137},
        {0x139, 0x13A},   {0x147, 0x148},   {0x14A, 0x14B},   {0x176, 0x177},   {0x178, 0xFF},    {0x179, 0x17A},
        {0x17D, 0x17E},   {0x1E00, 0x1E01}, {0x1E94, 0x1E95}, {0x1E9E, 0xDF},   {0x1EA0, 0x1EA1}, {0x1EFE, 0x1EFF},
        {0x2160, 0x2170}, {0x216F, 0x217F}, {0x24B6, 0x24D0}, {0x24CF, 0x24E9}, {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A}};
    // Each pair is encoded and compared both ways round, so a range whose first or last letter is
    // off by one fails here.
    for (const auto& [capital, small] : letters)
        EXPECT_TRUE(equalsIgnoringCase(utf8(capital), utf8(small))) << std::hex << unsigned(capital);
    EXPECT_TRUE(equalsIgnoringCase(utf8(0x17F), "S"));  // long s
}

TEST(CaseFold, OnlyWellFormedUtf8IsValid) {
    // Each good text sits at an edge of well-formed UTF-8, and each bad text sits just past one.
    for (const char* good : {"", "abc", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                             "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(support::isValidUtf8(good)) << good;
    for (const char* bad : {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",  // stray, overlong
                            "\xED\xA0\x80", "\xED\xBF\xBF",                                      // surrogates
                            "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF", "\xF8\x88\x80\x80\x80",      // beyond U+10FFFF
                            "\xC3", "a\xE2\x82", "\xE2\x28\xA1"})                                // cut short
        EXPECT_FALSE(support::isValidUtf8(bad)) << testing::PrintToString(std::string(bad));
}

TEST(HorloUri, TakesIpv6AndUtf8HostsAndRefusesDelAndBytesThatAreNoUtf8) {
    // A bracketed IPv6 host and a host with multi-byte UTF-8 both pass.
    for (const char* name : {"sync://[::1]:80/d", "sync://h\xC3\xA9te/d"}) EXPECT_TRUE(horloUtils::isHorloUri(name));
    // DEL, a byte that cannot start UTF-8, and a scheme with an extra letter are all refused.
    for (const char* name : {"sync://h\x7F/d", "sync://h\xFF/d", "syncx://h/d"})
        EXPECT_FALSE(horloUtils::isHorloUri(name));
}

namespace env = zr::vantle::shared::envelope;

TEST(Envelope, WholeTextCheckGivesEachErrorCode) {
    // Surrounding whitespace is allowed, and a bare number or string counts as a whole text.
    for (const char* good :
         {"{}", " [ ] ", R"({"a":[1,-2.5e3,true,false,null,"\u00e9\n\u00C9"]})", "0", "\"s\"", "\t{\r\n}\n"})
        EXPECT_EQ(env::check(good), env::kOk) << good;
    // "01" reads as 0 followed by stray text, a fraction needs a digit after the dot, an unquoted
    // name and a raw tab both make a malformed string, and a trailing comma is caught even when a
    // newline precedes the bracket.
    const std::pair<const char*, env::ScanError> bad[] = {
        {"", env::kInvalidValue},
        {"   ", env::kInvalidValue},
        {"<html>", env::kInvalidValue},
        {"01", env::kTrailingCharacters},
        {"[1.]", env::kInvalidValue},
        {"{\"a\":tru}", env::kInvalidValue},
        {"{a:1}", env::kMalformedString},
        {"\"abc", env::kMalformedString},
        {"\"a\tb\"", env::kMalformedString},
        {"{\"a\":1", env::kObjectNotClosed},
        {"{\"a\":{\"b\":1}", env::kObjectNotClosed},
        {"[1,2", env::kArrayNotClosed},
        {"{\"a\" 1}", env::kMissingColon},
        {"{\"a\":1 \"b\":2}", env::kUnexpectedCharacter},
        {"[1 2]", env::kUnexpectedCharacter},
        {"\"\\x\"", env::kInvalidEscape},
        {"\"\\u12G4\"", env::kInvalidEscape},
        {"\"\\u1,23\"", env::kInvalidEscape},
        {"{\"a\":1,}", env::kTrailingComma},
        {"[1,]", env::kTrailingComma},
        {"[1, \n]", env::kTrailingComma},
        {"{} {}", env::kTrailingCharacters},
    };
    for (const auto& [text, code] : bad) EXPECT_EQ(env::check(text), code) << text;

    // Nesting is walked to kMaxDepth levels; deeper fails without exhausting the stack.
    const auto nested = [](std::size_t depth, const char* open, const char* close) {
        std::string text;
        // Builds `depth` openers, then 1, then as many closers; the object opener "{\"a\":" is
        // closed by a single "}".
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    EXPECT_EQ(env::check(nested(env::kMaxDepth, "[", "]")), env::kOk);
    EXPECT_EQ(env::check(nested(env::kMaxDepth, "{\"a\":", "}")), env::kOk);
    EXPECT_EQ(env::check(nested(env::kMaxDepth + 1, "[", "]")), env::kTooDeep);
    // A million unclosed brackets give kTooDeep, not kArrayNotClosed, so depth is checked as each
    // level opens, before the missing end is seen.
    EXPECT_EQ(env::check(std::string(1000000, '[')), env::kTooDeep);
    // One array around kMaxDepth objects is one level too many, so arrays and objects count toward
    // the same depth.
    EXPECT_EQ(env::check("[" + nested(env::kMaxDepth, "{\"a\":", "}") + "]"), env::kTooDeep);
    // valueText refuses text that is too deep instead of returning a partial slice.
    EXPECT_FALSE(env::valueText(std::string(1000000, '['), 0).has_value());
}

TEST(Envelope, FindsMembersByDecodedNameAndReadsValues) {
    // The nested "error" inside "x" is not at the top, so the lookup must find the escaped name,
    // which decodes to "error".
    const std::string text = R"( { "x" : {"error":1}, "er\u0072or" : { "success" : true, "errorCode" : -123.9,
        "errorText" : "a \"quoted\" text" }, "result" :  {"data" : { "k" : [ 1, 2 ] } } } )";
    const auto error = env::findMember(text, "error");
    ASSERT_TRUE(error.has_value());
    const std::string errorText(*env::valueText(text, *error));
    EXPECT_TRUE(env::readBool(errorText, *env::findMember(errorText, "success")));
    // -123.9 has a fraction, so it is no whole number and yields nothing.
    EXPECT_FALSE(env::readWholeNumber(errorText, *env::findMember(errorText, "errorCode")).has_value());
    // readString returns the raw text between the quotes with its escapes left in.
    EXPECT_EQ(env::readString(errorText, *env::findMember(errorText, "errorText")), R"(a \"quoted\" text)");
    // The value keeps its inner whitespace exactly as written.
    EXPECT_EQ(*env::valueText(text, *env::findMember(text, "result")), R"({"data" : { "k" : [ 1, 2 ] } })");
    // Unlike the zrjsonlh lookups, envelope names match exactly, case included.
    EXPECT_FALSE(env::findMember(text, "Result").has_value());  // exact names
    EXPECT_FALSE(env::findMember("[1]", "result").has_value());
    for (const char* name : {"\xC3\xA9\x61", "\xE2\x82\xAC\x62"})  // escapes of two and three bytes, a hex digit after
        EXPECT_TRUE(env::findMember(R"({"\u00e9a":1,"\u20acb":2})", name).has_value()) << name;
    // The missing comma before "result" makes the search fail instead of skipping ahead.
    EXPECT_FALSE(env::findMember(R"({"a":1 "result":2})", "result").has_value());  // malformed before it

    // The walk of the whole check notes the same values: the first of each name, at the top only.
    env::Envelope members;
    ASSERT_EQ(env::check(text, members), env::kOk);
    // check records the same spans that findMember and valueText give separately.
    EXPECT_EQ(members.error, env::valueText(text, *error));
    EXPECT_EQ(members.result, env::valueText(text, *env::findMember(text, "result")));
    ASSERT_EQ(env::check(R"({"result" : 1 ,"result":2})", members), env::kOk);
    // With a duplicate name, the first occurrence is kept.
    EXPECT_EQ(members.result, "1");
    ASSERT_EQ(env::check(R"([{"result":1,"error":2}])", members), env::kOk);
    // The same Envelope is reused, and the earlier "1" is gone, so check clears both fields before
    // its walk; members inside an array are not at the top.
    EXPECT_FALSE(members.result || members.error);

    const std::string scalars =
        R"({"t":true,"n":"7","big":1e12,"i":42,"s":5,"w":-5.0e0,"huge":1e400,"digits":)" + std::string(400, '9') + "}";
    const auto whole = [&](const char* name) { return env::readWholeNumber(scalars, *env::findMember(scalars, name)); };
    // A string holding digits is not a boolean.
    EXPECT_FALSE(env::readBool(scalars, *env::findMember(scalars, "n")));
    EXPECT_EQ(whole("i"), 42.0);
    EXPECT_EQ(whole("big"), 1e12);
    // -5.0e0 has no fractional part, so it counts as the whole number -5.
    EXPECT_EQ(whole("w"), -5.0);
    // Four hundred nines are not accepted as a whole number.
    EXPECT_FALSE(whole("digits").has_value());
    // readString on a number returns an empty string.
    EXPECT_EQ(env::readString(scalars, *env::findMember(scalars, "s")), "");
}

using namespace zrjsonlh;

using Failure = std::pair<std::int32_t, std::string>;

// Runs `f` and returns the status and error-constant name it raised.
template <class F>
Failure failure(F&& f) {
    try {
        f();
    } catch (const zrerr::Exception& e) {
        const std::string text = e.what();
        // The same parsing of the exception text as in the helper above: 18 skips the
        // `"error_constant":"` prefix.
        const auto start = text.find("\"error_constant\":\"") + 18;
        return {e.code(), text.substr(start, text.find('"', start) - start)};
    }
    return {0, "no failure"};
}

TEST(Json, ChecksNameTheKindOfMismatch) {
    const CppJson json(R"({"Data": {"n": 1.5}, "list": [1, "two", null], "flag": true})");
    const cJSON* root = json.get();
    EXPECT_EQ(getObjectItem(root, "data"), getObjectItem(root, "DATA"));  // names ignore case
    EXPECT_EQ(failure([&] { getObjectItem(root, "missing"); }), Failure(-52006, "jsonErrorsObjectItemNotFound"));
    EXPECT_EQ(failure([&] { getObjectItem(getObjectItem(root, "list"), "x"); }),
              Failure(-52004, "jsonErrorsNotAnObject"));
    const cJSON* list = getObjectItem(root, "list");
    EXPECT_EQ(getString(getArrayItem(list, 1)), "two");
    EXPECT_EQ(failure([&] { getArrayItem(list, 3); }), Failure(-52006, "jsonErrorsArrayItemOutOfBounds"));
    EXPECT_THROW(getArrayItem(list, 2147483648u), boost::numeric::positive_overflow);
    EXPECT_EQ(failure([&] { getArrayItem(root, 0); }), Failure(-52004, "jsonErrorsNotAnArray"));
    EXPECT_EQ(failure([&] { getString(getArrayItem(list, 0)); }), Failure(-52004, "jsonErrorsTypeMismatch"));
    EXPECT_EQ(failure([&] { checkBool(getArrayItem(list, 2)); }), Failure(-52004, "jsonErrorsTypeMismatch"));
    // A string element read as a 32-bit integer is a type mismatch, not a conversion.
    EXPECT_EQ(failure([&] { getInt32(getArrayItem(list, 1)); }), Failure(-52004, "jsonErrorsTypeMismatch"));
    EXPECT_NO_THROW(checkBool(getObjectItem(root, "flag")));
    EXPECT_EQ(failure([] { CppJson("{\"a\":"); }), Failure(-52005, "jsonErrorsInvalidJSON"));
    EXPECT_EQ(failure([] { parse(nullptr); }).first, -52005);
    EXPECT_NO_THROW(CppJson("[1] trailing text is ignored"));
}

TEST(Json, EqualsComparesDeeplyAndIgnoresMemberOrder) {
    const auto same = [](const char* a, const char* b) {
        const CppJson x(a), y(b);
        return equals(x.get(), y.get());
    };
    EXPECT_TRUE(same(R"({"a":1,"b":[true,null,"s"]})", R"({"b":[true,null,"s"],"A":1.0})"));
    // Each text holds two JSON values split at the first '|', which none of these values contains.
    for (const std::string both :
         {R"({}|{"a":null})", "[1,2]|[2,1]", "[1]|[1,1]", R"("s"|"S")", "1|true", "false|true"})
        EXPECT_FALSE(same(both.substr(0, both.find('|')).c_str(), both.substr(both.find('|') + 1).c_str())) << both;
}

TEST(Json, CreatedNumbersAndPrintedText) {
    CppJson json("{}");
    addItemToObject(json.get(), "big", createNumber(std::uint32_t{4294967295u}));
    addItemToObject(json.get(), "neg", createNumber(std::int32_t{-7}));
    EXPECT_EQ(getObjectItem(json.get(), "big")->valuedouble, 4294967295.0);
    // The stored integer saturates at the largest 32-bit signed value, while the printed text
    // below keeps the full unsigned number.
    EXPECT_EQ(getObjectItem(json.get(), "big")->valueint, 2147483647);  // saturated
    EXPECT_EQ(printUnformatted(json.get()), R"({"big":4294967295,"neg":-7})");
    EXPECT_NE(print(json.get()).find('\n'), std::string::npos);
}

}  // namespace
