// Checked JSON access and the member helpers.
#include <gtest/gtest.h>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <string>
#include <vector>

#include "errors/zrerr.h"
#include "json/helpers.h"
#include "json/zrjsonlh.h"

namespace {

using namespace zrjsonlh;

// Runs `f` and returns the status and error-constant name it raised.
template <class F>
std::pair<std::int32_t, std::string> failure(F&& f) {
    // Runs the callable and turns a zrerr exception into the pair the tests compare, so each check
    // reads as one EXPECT_EQ on the status and the error constant together.
    try {
        f();
    } catch (const zrerr::Exception& e) {
        const std::string text = e.what();
        // The exception text is JSON; 18 is the length of the `"error_constant":"` prefix, so
        // `start` lands on the first character of the constant's name, which runs to the next
        // quote.
        const auto start = text.find("\"error_constant\":\"") + 18;
        return {e.code(), text.substr(start, text.find('"', start) - start)};
    }
    // A call that throws nothing yields {0, "no failure"}, which differs from every expected pair,
    // so a missing error shows up as a plain mismatch.
    return {0, "no failure"};
}

TEST(Json, ChecksNameTheKindOfMismatch) {
    const CppJson json(R"({"Data": {"n": 1.5}, "list": [1, "two", null], "flag": true})");
    const cJSON* root = json.get();
    // The lookup matches member names without regard to case, so both spellings reach the same
    // "Data" node and the two pointers compare equal.
    EXPECT_EQ(getObjectItem(root, "data"), getObjectItem(root, "DATA"));  // names ignore case
    EXPECT_EQ(failure([&] { getObjectItem(root, "missing"); }), std::make_pair(-52006, std::string("jsonErrorsObjectItemNotFound")));
    // "list" is an array, so asking it for a member fails as not-an-object with -52004, not as a
    // missing item.
    EXPECT_EQ(failure([&] { getObjectItem(getObjectItem(root, "list"), "x"); }), std::make_pair(-52004, std::string("jsonErrorsNotAnObject")));
    const cJSON* list = getObjectItem(root, "list");
    EXPECT_EQ(getString(getArrayItem(list, 1)), "two");
    // The list holds three elements, so index 3 is the first one past its end.
    EXPECT_EQ(failure([&] { getArrayItem(list, 3); }), std::make_pair(-52006, std::string("jsonErrorsArrayItemOutOfBounds")));
    // 2147483648 is one past the largest 32-bit signed value. The expected boost overflow, rather
    // than a zrerr status, shows the index is converted through a checked numeric conversion
    // before any bounds check.
    EXPECT_THROW(getArrayItem(list, 2147483648u), boost::numeric::positive_overflow);
    EXPECT_EQ(failure([&] { getArrayItem(root, 0); }), std::make_pair(-52004, std::string("jsonErrorsNotAnArray")));
    // Element 0 is the number 1, so reading it as a string is a type mismatch.
    EXPECT_EQ(failure([&] { getString(getArrayItem(list, 0)); }), std::make_pair(-52004, std::string("jsonErrorsTypeMismatch")));
    // Element 2 is null, and checkBool refuses null as well as other non-boolean values.
    EXPECT_EQ(failure([&] { checkBool(getArrayItem(list, 2)); }), std::make_pair(-52004, std::string("jsonErrorsTypeMismatch")));
    EXPECT_NO_THROW(checkBool(getObjectItem(root, "flag")));
    EXPECT_EQ(failure([] { CppJson("{\"a\":"); }), std::make_pair(-52005, std::string("jsonErrorsInvalidJSON")));
    // A null text is refused with the same status as malformed text rather than being
    // dereferenced; only the code is compared here.
    EXPECT_EQ(failure([] { parse(nullptr); }).first, -52005);
    // Parsing stops after the first complete value, so text that follows it is not an error.
    EXPECT_NO_THROW(CppJson("[1] trailing text is ignored"));
}

TEST(Json, EqualsComparesDeeplyAndIgnoresMemberOrder) {
    const auto same = [](const char* a, const char* b) {
        const CppJson x(a), y(b);
        return equals(x.get(), y.get());
    };
    // Member names compare ignoring case and 1 equals 1.0, while member order does not matter.
    EXPECT_TRUE(same(R"({"a":1,"b":[true,null,"s"]})", R"({"b":[true,null,"s"],"A":1.0})"));
    // Each pair differs in one way: an extra member even if null, element order, array length,
    // string values (which, unlike names, keep their case), the kind of value, and the boolean
    // value.
    for (const auto& [a, b] : {std::pair<const char*, const char*>{"{}", R"({"a":null})"}, {"[1,2]", "[2,1]"},
                               {"[1]", "[1,1]"}, {R"("s")", R"("S")"}, {"1", "true"}, {"false", "true"}})
        EXPECT_FALSE(same(a, b)) << a << " " << b;
}

TEST(Json, CreatedNumbersAndPrintedText) {
    CppJson json("{}");
    addItemToObject(json.get(), "big", createNumber(std::uint32_t{4294967295u}));
    addItemToObject(json.get(), "neg", createNumber(std::int32_t{-7}));
    EXPECT_EQ(getObjectItem(json.get(), "big")->valuedouble, 4294967295.0);
    EXPECT_EQ(getObjectItem(json.get(), "big")->valueint, 2147483647);  // saturated
    // The printed number comes from the double, so the full unsigned value survives; members print
    // in the order they were added.
    EXPECT_EQ(printUnformatted(json.get()), R"({"big":4294967295,"neg":-7})");
    // print indents its output across lines, unlike printUnformatted.
    EXPECT_NE(print(json.get()).find('\n'), std::string::npos);
}

TEST(Json, ArrayIteratorWalksTheElements) {
    const CppJson json("[10, 20, 30]");
    auto it = ArrayIterator::begin(json.get());
    EXPECT_EQ(ArrayIterator::distance(it, ArrayIterator::end()), 3);
    EXPECT_EQ((*it)->valueint, 10);
    ++it;
    ++it;
    ++it;
    EXPECT_TRUE(it == ArrayIterator::end());
    // Stepping an iterator that already sits at end throws instead of moving past it.
    EXPECT_EQ(failure([&] { ++it; }), std::make_pair(-52006, std::string("jsonErrorsArrayItemOutOfBounds")));
    const auto third = ++ ++ArrayIterator::begin(json.get());
    // Measuring from the third element back to begin would give a negative count; it fails with
    // -52006 instead.
    EXPECT_EQ(failure([&] { ArrayIterator::distance(third, ArrayIterator::begin(json.get())); }).first, -52006);
}

TEST(JsonHelpers, StringMembers) {
    std::string out = "unchanged";
    EXPECT_FALSE(zrjson::getStringMember(R"({"other":"x"})", "key", out));
    // A member that is present but null counts as found, yet leaves `out` as it was.
    EXPECT_TRUE(zrjson::getStringMember(R"({"Key":null})", "key", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(zrjson::getStringMember(R"({"KEY":"value"})", "key", out));
    EXPECT_EQ(out, "value");
    // A number where a string is expected raises -52004. The text carries the message, the
    // requested key and the whole JSON input with its quotes escaped.
    try {
        zrjson::getStringMember(R"({"key":1})", "key", out);
        ADD_FAILURE();
    } catch (const zrerr::Exception& e) {
        EXPECT_EQ(e.code(), -52004);
        const std::string text = e.what();
        EXPECT_NE(text.find("\"error_constant\":\"errCode\""), std::string::npos) << text;
        EXPECT_NE(text.find("Error parsing: expected data type does not match the parsed value."), std::string::npos);
        EXPECT_NE(text.find("\"key\":\"key\""), std::string::npos);
        EXPECT_NE(text.find(R"("JSON":"{\"key\":1}")"), std::string::npos) << text;
    }
    // Input that is not JSON at all fails with the parse status -52005 rather than returning
    // false.
    EXPECT_EQ(failure([&] { zrjson::getStringMember("not json", "key", out); }).first, -52005);
}

TEST(JsonHelpers, ObjectAndStringArrayMembers) {
    std::string text;
    EXPECT_TRUE(zrjson::getObjectMemberText(R"({"data": { "a" : [1, 2] }})", "DATA", text));
    // The member comes back re-printed without whitespace, not as the original slice of input.
    EXPECT_EQ(text, R"({"a":[1,2]})");
    EXPECT_FALSE(zrjson::getObjectMemberText(R"({"x":{}})", "data", text));
    EXPECT_EQ(failure([&] { zrjson::getObjectMemberText(R"({"data":[]})", "data", text); }).second, "jsonErrorsNotAnObject");

    std::vector<std::string> names{"old"};
    // As with strings, a null member returns true and keeps the vector's old contents.
    EXPECT_TRUE(zrjson::getStringArrayMember(R"({"devices":null})", "devices", names));
    EXPECT_EQ(names, std::vector<std::string>{"old"});
    EXPECT_TRUE(zrjson::getStringArrayMember(R"({"devices":["/a/b","c"]})", "devices", names));
    EXPECT_EQ(names, (std::vector<std::string>{"/a/b", "c"}));
    EXPECT_FALSE(zrjson::getStringArrayMember("{}", "devices", names));
    // One non-string element fails the whole read.
    EXPECT_EQ(failure([&] { zrjson::getStringArrayMember(R"({"devices":["a",1]})", "devices", names); }).second,
              "jsonErrorsTypeMismatch");
    EXPECT_EQ(names, (std::vector<std::string>{"/a/b", "c"}));  // nothing partial
}

}  // namespace
