// What the library tells of a failure: the status exception's detail text (member order, escaping,
// the code-merge rule, growth), the mapping of lower layers' codes, the platform status record with
// its merge rule, and trace lines (cutting the prefix and the message, scope lines).
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "errors/tstatus.h"
#include "errors/zrerr.h"
#include "platform/platform.h"
#include "sessions/trace_line.h"
#include "stderr_capture.h"

namespace {

using zrerr::Exception;
using zrerr::ExceptionBase;

// Parses the detail text with cJSON and frees the tree when it goes; a failed parse leaves root
// null, for which keys returns nothing and at gives null.
struct Json {
    explicit Json(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(root); }
    static std::vector<std::string> keys(const cJSON* object) {
        std::vector<std::string> names;
        // Walks the children in document order, so tests can check member order.
        for (const cJSON* item = object ? object->child : nullptr; item; item = item->next)
            names.push_back(item->string);
        return names;
    }
    const cJSON* at(const char* name) const { return cJSON_GetObjectItem(root, name); }
    cJSON* root;
};
using Keys = std::vector<std::string>;

// Exposes the buffer size and lets a test refuse growth.
struct Probe : Exception {
    // The virtual base is built by the most derived class, so the routine is passed here.
    explicit Probe(zrerr::GrowRoutine grow = ExceptionBase::defaultGrow) : ExceptionBase(grow) {}
    // Reads the detail buffer's size in bytes, which the growth test compares with powers of two.
    std::uint32_t capacity() const { return _capacity; }
};

TEST(DetailText, StandardMembersThenSiteMembersInOrder) {
    // __LINE__ plus two is the line of the ZRERR_RAISE call below, which the text must report as
    // its line.
    const int line = __LINE__ + 2;
    const Exception e =
        ZRERR_RAISE(tiktalerr_invalidObject).debug("msg", "not found").debug("id", 4294967295u).debug("code", -52000);
    EXPECT_EQ(e.code(), tiktalerr_invalidObject);
    Json json(e.what());
    ASSERT_NE(json.root, nullptr) << e.what();
    // The standard members come first in a fixed order, then tiktal_debug holds the debug members.
    EXPECT_EQ(Json::keys(json.root), (Keys{"error_constant", "file", "line", "component", "tiktal_debug"}));
    EXPECT_STREQ(json.at("error_constant")->valuestring, "tiktalerr_invalidObject");
    const std::string file = json.at("file")->valuestring;  // relative to where the compiler ran
    // rfind drops whatever directory prefix the build gave the path.
    EXPECT_EQ(file.substr(file.rfind("tests/")), "tests/unit/errors_test.cpp");
    EXPECT_EQ(json.at("line")->valueint, line);
    EXPECT_STREQ(json.at("component")->valuestring, "tiktal_impl");
    EXPECT_EQ(Json::keys(json.at("tiktal_debug")), (Keys{"msg", "id", "code"}));
    // The unsigned value prints as 4294967295, not -1, and debug members keep call order.
    EXPECT_NE(std::string(e.what()).find(R"("id":4294967295,"code":-52000})"), std::string::npos) << e.what();

    EXPECT_EQ(Json::keys(Json(ZRERR_RAISE(tiktalerr_invParameter).what()).root),
              (Keys{"error_constant", "file", "line", "component"}));  // no site members, no debug object
    // A default exception has no code and its text is empty.
    EXPECT_STREQ(Exception().what(), "");

    Exception nested = ZRERR_RAISE(tiktalerr_invParameter);
    // Without the third argument addJson places raw JSON as a top-level member after the standard
    // ones; with true it goes inside tiktal_debug after msg; a null value adds nothing.
    nested.addJson("records", "[{\"type\":\"comment\"},1]");
    nested.addJson("absent", nullptr);
    nested.debug("msg", "after");
    nested.addJson("nested", "{\"api\":\"open\"}", true);
    Json structured(nested.what());
    ASSERT_NE(structured.root, nullptr) << nested.what();
    EXPECT_EQ(Json::keys(structured.root),
              (Keys{"error_constant", "file", "line", "component", "records", "tiktal_debug"}));
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(structured.at("records"), 0), "type")->valuestring, "comment");
    const cJSON* debug = structured.at("tiktal_debug");
    EXPECT_EQ(Json::keys(debug), (Keys{"msg", "nested"}));
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(debug, "nested"), "api")->valuestring, "open");
}

TEST(DetailText, EscapesEveryControlCharacter) {
    // The text holds a quote, a backslash, a slash, every control byte from 1 to 31, DEL and a
    // two-byte UTF-8 letter.
    std::string all = "\"\\/";
    for (int c = 1; c < 32; ++c) all += static_cast<char>(c);
    all += "\x7f\xc3\xa9";  // UTF-8 passes unchanged
    const Exception e = ZRERR_RAISE(tiktalerr_invParameter).debug("value", all.c_str());
    Json json(e.what());
    ASSERT_NE(json.root, nullptr) << e.what();
    // cJSON reads the value back byte for byte, so the escaping loses nothing.
    EXPECT_EQ(cJSON_GetObjectItem(json.at("tiktal_debug"), "value")->valuestring, all);
    const std::string text = e.what();
    for (const char* escaped :
         {"\\\"", "\\\\", "\\b", "\\t", "\\n", "\\f", "\\r", "\\u0001", "\\u001f", "\\u007f", "\xc3\xa9"})
        EXPECT_NE(text.find(escaped), std::string::npos) << escaped << " in " << text;
    // No control byte is left raw in the text.
    for (char raw = 1; raw < 32; ++raw) EXPECT_EQ(text.find(raw), std::string::npos) << int(raw);
}

TEST(DetailText, FirstErrorIsKeptAndAWarningGivesWayToAnError) {
    Exception e = ZRERR_RAISE(tiktalerr_invParameter).debug("func", "first");
    // While an error code is set, setCode with another returns false, and neither that code nor
    // the second func text appears.
    EXPECT_FALSE(e.setCode(tiktalerr_deviceNotFound));
    e.addText("func", "second", true);
    EXPECT_EQ(e.code(), tiktalerr_invParameter);
    EXPECT_EQ(std::string(e.what()).find("second"), std::string::npos);

    Exception w = ZRERR_RAISE(tiktalerr_warn_networkClientInProgress).debug("func", "warning");
    // Warnings do not replace one another, but merging an error takes its code and drops the
    // warning's details, leaving valid JSON.
    EXPECT_FALSE(w.setCode(tiktalerr_warn_unknownStatus));  // one warning does not replace another
    EXPECT_EQ(w.code(), tiktalerr_warn_networkClientInProgress);
    w.merge(ZRERR_RAISE(tiktalerr_trTypeMismatch).debug("func", "error"));
    EXPECT_EQ(w.code(), tiktalerr_trTypeMismatch);
    const std::string text = w.what();
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    EXPECT_NE(text.find("\"func\":\"error\""), std::string::npos) << text;
    EXPECT_NE(Json(text).root, nullptr) << text;
    Exception v = ZRERR_RAISE(tiktalerr_warn_networkClientInProgress).debug("func", "warning");
    // setCode from a warning to an error returns true.
    EXPECT_TRUE(v.setCode(tiktalerr_trTypeMismatch));
    EXPECT_EQ(std::string(v.what()).find("warning"), std::string::npos) << "the error starts its own details";

    Exception zero;
    // Code 0 is refused, and without a code no text is kept.
    EXPECT_FALSE(zero.setCode(0));
    zero.addText("key", "dropped");
    EXPECT_STREQ(zero.what(), "");
}

TEST(DetailText, CopiesOwnTheirText) {
    // The original lives on the heap so it can be deleted while the copy is still read.
    auto* original = new Exception(ZRERR_RAISE(tiktalerr_nsupAttr).debug("func", "copy me"));
    const Exception copy(*original);
    const std::string expected = original->what();
    // Different pointers show the copy has its own buffer.
    EXPECT_NE(copy.what(), original->what());
    delete original;
    EXPECT_EQ(copy.what(), expected);
    EXPECT_EQ(copy.code(), tiktalerr_nsupAttr);
    Exception assigned = ZRERR_RAISE(tiktalerr_invParameter);
    // Assignment replaces both code and text.
    assigned = copy;
    EXPECT_EQ(std::make_pair(std::string(assigned.what()), assigned.code()),
              std::make_pair(expected, tiktalerr_nsupAttr));
}

// Counts growth requests of nonzero size across calls to growOnce.
int gGrowCalls = 0;
// Allows the first buffer only, then refuses to grow.
bool growOnce(ExceptionBase& self, std::uint32_t size) noexcept {
    // Requests of size 0 always reach defaultGrow; with the counter at 0 the first nonzero request
    // passes and bumps it to 1, after which every nonzero request is refused.
    if (size != 0 && gGrowCalls++ > 0) return false;
    return ExceptionBase::defaultGrow(self, size);
}

TEST(DetailText, BufferGrowsToPowersOfTwoAndAFailedGrowthKeepsTheCode) {
    Probe e;
    e.setCode(tiktalerr_invParameter);
    // Setting a code allocates the first buffer of 512 bytes.
    EXPECT_EQ(e.capacity(), 512u);
    e.addText("big", std::string(700, 'x').c_str());
    // 700 characters do not fit in 512, so the buffer doubles to 1024; adding 3000 more skips 2048
    // and reaches 4096.
    EXPECT_EQ(e.capacity(), 1024u);
    const std::string bigger(3000, 'y');
    e.addText("bigger", bigger.c_str());
    EXPECT_EQ(e.capacity(), 4096u);
    EXPECT_EQ(cJSON_GetObjectItem(Json(e.what()).root, "bigger")->valuestring, bigger);

    gGrowCalls = 0;
    Probe refused(growOnce);
    refused.setCode(tiktalerr_deviceNotFound);
    refused.addText("small", "fits");
    // The refused growth drops this member, and later members are dropped too even when small,
    // while the code and the text already written stay.
    refused.addText("big", std::string(600, 'z').c_str());
    refused.addText("after", "dropped too");
    EXPECT_EQ(refused.code(), tiktalerr_deviceNotFound);
    EXPECT_STREQ(refused.what(), "{\"small\":\"fits\"}");

    // With the counter already at 1, even the first buffer is refused, so the text stays empty but
    // the code is kept.
    gGrowCalls = 1;  // no buffer at all
    Probe none(growOnce);
    none.setCode(tiktalerr_deviceNotFound);
    none.addText("key", "value");
    EXPECT_EQ(none.code(), tiktalerr_deviceNotFound);
    EXPECT_STREQ(none.what(), "");
}

TEST(Normalize, MapsLowerLayerCodesOnly) {
    // Only these listed codes change; the loop below passes others through, zero and positive
    // values included.
    const std::pair<ViStatus, ViStatus> rows[] = {{-52005, tiktalerr_invParameter},
                                                  {-52000, tiktalerr_outOfMemory},
                                                  {-89130, tiktalerr_deviceNotFound},
                                                  {-89138, ViStatus(0xBFFF0042)},
                                                  {ViStatus(0xBFFA8501), tiktalerr_trInstanceNotFound},
                                                  {ViStatus(0xBFFA8502), ViStatus(0xBFFA406E)}};
    for (const auto& [code, normalized] : rows) EXPECT_EQ(zrerr::normalize(code), normalized) << code;
    for (ViStatus unchanged : {tiktalerr_deviceNotFound, tiktalerr_invParameter, static_cast<ViStatus>(-89169),
                               static_cast<ViStatus>(-52011), static_cast<ViStatus>(0xBFFA8503), 0, 1})
        EXPECT_EQ(zrerr::normalize(unchanged), unchanged);
}

TEST(StatusRecord, LongFileNamesAreShortenedInTheMiddleAndAShortRecordCarriesOnlyTheCode) {
    // A 100-character name is kept whole; at 120 the first 49 and the last 49 characters stay,
    // joined by two dots, 100 in all.
    const std::pair<std::string, std::string> files[] = {
        {std::string(100, 'a'), std::string(100, 'a')},
        {std::string(60, 'b') + std::string(60, 'e'), std::string(49, 'b') + ".." + std::string(49, 'e')}};
    for (const auto& [file, kept] : files) {
        nZRAPALS100::tStatus status;
        status.merge(-1, "c", file.c_str(), 1);
        EXPECT_EQ(status.file, kept);
    }

    nZRAPALS100::tStatus small;
    // With size 8 the record has room for the code only, so file stays empty.
    small.size = 8;  // a short record carries only the code
    small.merge(-3, "c", "f.cpp", 9);
    EXPECT_EQ(small.code, -3);
    EXPECT_STREQ(small.file, "");
}

TEST(StatusRecord, AWholeRecordMergesWithWhereAndExtensionWordsByTheSameRule) {
    nZRAPALS100::tStatus failed;
    // A warning comes first, then an error that replaces it along with where it was set.
    failed.merge(5, "warner", "warn.cpp", 1);
    failed.merge(-52006, "tiktal_impl", "proxy.cpp", 77);  // an error takes the place of a warning
    failed.extension[0] = 11;
    failed.extension[1] = 0;
    nZRAPALS100::tStatus warned;
    // A default record claims the full size of 164 bytes.
    EXPECT_EQ(warned.size, 164u);
    warned.merge(52011, "w", "w.cpp", 1);
    EXPECT_EQ(warned.code, 52011);
    // Merging a whole record follows the same rule: the error replaces the warning and brings its
    // component, file, line and extension words.
    warned.merge(failed);
    EXPECT_EQ(warned.code, -52006);
    EXPECT_STREQ(warned.component, "tiktal_im");  // cut to 9 characters
    EXPECT_STREQ(warned.file, "proxy.cpp");
    EXPECT_EQ(warned.line, 77u);
    EXPECT_EQ(warned.extension[0], 11u);
    nZRAPALS100::tStatus second;
    second.merge(-1, "x", "x.cpp", 2);
    warned.merge(second);  // the first error stays, with where it was set
    EXPECT_EQ(warned.code, -52006);
    EXPECT_STREQ(warned.file, "proxy.cpp");
    // A direct merge of a later error also keeps the first error's place.
    warned.merge(-2, "y", "y.cpp", 3);
    EXPECT_EQ(warned.line, 77u);

    nZRAPALS100::tStatus shortRecord;
    shortRecord.size = 8;
    shortRecord.code = -52003;
    nZRAPALS100::tStatus full;
    // Merging a short record takes only its code, so file stays empty.
    full.merge(shortRecord);
    EXPECT_EQ(full.code, -52003);
    EXPECT_STREQ(full.file, "");
}

TEST(OsErrors, MapOntoThePlatformStatusesOfTheirWindowsCounterparts) {
    // EDOM is not in the table.
    const std::pair<int, std::int32_t> rows[] = {{ENOENT, -52006}, {ENODEV, -52006},     {EACCES, -52009},
                                                 {EPERM, -52009},  {ENOMEM, -52000},     {ETIMEDOUT, -52007},
                                                 {EAGAIN, 52011},  {EINPROGRESS, 52011}, {EINVAL, -52005},
                                                 {EEXIST, -52013}, {EBUSY, -52031},      {ECONNRESET, -52003},
                                                 {EPIPE, -52003},  {EOPNOTSUPP, -52002}, {ECONNREFUSED, -52006},
                                                 {EPROTO, -52008}, {EDOM, -52003},       {0, 0}};
    // An unlisted code gives -52003, and 0 gives 0.
    for (const auto& [error, status] : rows) EXPECT_EQ(platform::statusOfOsError(error), status) << error;
}

using testsupport::StderrCapture;

// Captures stderr around one trace line and returns it, or the number of writes when there was not
// exactly one, so a line split across writes fails visibly.
std::string traced(const char* component, const char* file, int line, const char* message) {
    StderrCapture capture;
    zrsdbg_VarLine(file, line, "", component).printf("%s", message);
    const auto writes = capture.finish();
    return writes.size() == 1 ? writes[0] : "<" + std::to_string(writes.size()) + " writes>";
}

// The prefix's widths are checked through the call-tracing session; here the cutting that no call reaches.
TEST(TraceLine, CutsComponentFileLineAndMessage) {
    const std::string file32 = "0123456789abcdefghij0123456789AB";
    // The zz/ directory is dropped, the component keeps its last ten characters and the line its
    // last four digits.
    EXPECT_EQ(traced("tiktal_impl", ("zz/" + file32).c_str(), 123456, "m"), "[iktal_impl|" + file32 + "|3456] m\n");
    const std::string line = traced("tiktal_impl", "f", 1, std::string(1000, 'q').c_str());
    // A short file is padded on the left to 32 characters and the line to four digits with zeros;
    // the prefix is 51 characters, so 51 + 459 + newline + NUL fill the 512-byte line.
    EXPECT_EQ(line, "[iktal_impl|" + std::string(31, ' ') + "f|0001] " + std::string(459, 'q') + "\n");  // 512 with NUL
}

TEST(TraceLine, ScopeLinesOpenAndCloseAndTellAnUnwindingScope) {
    StderrCapture capture;
    { zrsdbg_ScopeLine scope("f.cpp", 10, "tiktal::X::op"); }
    try {
        zrsdbg_ScopeLine scope("f.cpp", 11, "tiktal::X::fails");
        throw std::runtime_error("boom");
    } catch (const std::exception&) {
    }
    const auto lines = capture.finish();
    ASSERT_EQ(lines.size(), 4u);
    // The 51-character prefix is skipped so only the scope text is compared.
    EXPECT_EQ(lines[0].substr(51), "{ tiktal::X::op\n");
    EXPECT_EQ(lines[1].substr(51), "} tiktal::X::op\n");
    EXPECT_EQ(lines[2].substr(51), "{ tiktal::X::fails\n");
    // A scope left by a throw says so on its closing line.
    EXPECT_EQ(lines[3].substr(51), "} (uncaught_exception) tiktal::X::fails\n");
}

}  // namespace
