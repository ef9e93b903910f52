// The C interface of libtiktal.so as an application sees it: opening and closing, the exports
// of every kind, text outputs and status messages.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "capi_support.h"

namespace {

using namespace capi;

using Opener = ViStatus (*)(ViRsrc resourceName, ViBoolean reset, ViSession* vi);
// Each opener gives one of the four open functions the shape (resource, reset, vi) and fixes its
// other arguments to differing values: ID query on for tiktal_init, -1 and 7 for
// tiktal_GVInitAdvanced. The tests below then run every opener in the same loops.
const std::pair<const char*, Opener> kOpeners[] = {
    {"tiktal_init", [](ViRsrc r, ViBoolean reset, ViSession* vi) { return tiktal_init(r, VI_TRUE, reset, vi); }},
    {"tiktal_initAdvanced",
     [](ViRsrc r, ViBoolean reset, ViSession* vi) { return tiktal_initAdvanced(r, 0, 0, reset, vi); }},
    {"tiktal_GVInit", [](ViRsrc r, ViBoolean reset, ViSession* vi) { return tiktal_GVInit(r, VI_FALSE, reset, vi); }},
    {"tiktal_GVInitAdvanced",
     [](ViRsrc r, ViBoolean reset, ViSession* vi) { return tiktal_GVInitAdvanced(r, -1, 7, reset, vi); }},
};

using TextFunction = ViStatus (*)(ViSession vi, ViInt32 bufferSize, ViChar* buffer);
// Both text functions are reduced to (size, buffer), so one loop can check the size and buffer
// rules on each; the attribute getter is given an empty channel name.
const std::pair<const char*, TextFunction> kTextFunctions[] = {
    {"tiktal_GetAttributeViString",
     [](ViSession vi, ViInt32 size, ViChar* buffer) {
         return tiktal_GetAttributeViString(vi, "", TIKTAL_ATTR_1588_CLOCK_ID, size, buffer);
     }},
    {"tiktal_GetTimeReferenceNames",
     [](ViSession vi, ViInt32 size, ViChar* buffer) { return tiktal_GetTimeReferenceNames(vi, size, buffer); }},
};

// The trace of one operation: its opening line, one line per parameter, its closing line.
std::vector<std::string> scope(const std::string& operation, std::vector<std::string> parameters = {}) {
    // The operation's opening line goes first, so scope("reset") yields {"{
    // tiktal::SessionDebugPrintOnly::reset", "} tiktal::SessionDebugPrintOnly::reset"}, with any
    // parameter lines between the two.
    parameters.insert(parameters.begin(), "{ " + kTraced + operation);
    parameters.push_back("} " + kTraced + operation);
    return parameters;
}

// previous starts as the handle of a first session, so each successful open can be checked to take
// exactly the next handle, while the failed opens between them must not use one up.
TEST(Open, OnlyTheTraceResourceOpensInAnyCaseAndOnlySuccessesTakeTheNextHandle) {
    QuietStderr quiet;
    ViSession previous = openTraceSession();
    std::vector<ViSession> opened{previous};
    for (const auto& [function, open] : kOpeners) {
        SCOPED_TRACE(function);
        for (const char* name :
             {"SyncTestInternal___", "synctestinternal___", "SYNCTESTINTERNAL___", "sYNCtESTiNTERNAL___"}) {
            ViSession vi = 0;
            // Reset is requested only for the names that begin with a lowercase 's', so each
            // opener runs both with and without a reset.
            ASSERT_EQ(open(name, name[0] == 's' ? VI_TRUE : VI_FALSE, &vi), VI_SUCCESS) << name;
            EXPECT_EQ(vi, previous + 1) << name;
            EXPECT_EQ(tiktal_reset(vi), VI_SUCCESS) << name;
            opened.push_back(previous = vi);
        }
        for (const char* name :
             {"", "SyncTestInternal__", "SyncTestInternal____", " SyncTestInternal___", "SyncTestInternal___ ",
              "SyncTestInternal", "sync://localhost/Dev1", "PXI1Slot2",
              // Byte sequences that are not UTF-8 for "S": two- to four-byte overlong forms,
              // and a code point beyond U+10FFFF whose low bits are those of "S".
              "\xC1\x93yncTestInternal___", "\xE0\x81\x93yncTestInternal___", "\xF0\x80\x81\x93yncTestInternal___",
              "\xF4\x90\x81\x93yncTestInternal___", "SyncTestInternal\xC1\x9F__"}) {
            // The nonzero preset shows that a failed open writes 0 into vi instead of leaving the
            // caller's value.
            ViSession vi = 0xDEADBEEF;
            EXPECT_EQ(open(name, VI_TRUE, &vi), tiktalerr_deviceNotFound) << "'" << name << "'";
            EXPECT_EQ(vi, 0u) << "'" << name << "'";
        }
        // A null output pointer is refused with a valid resource name, so the check that refuses
        // it does not depend on the lookup.
        EXPECT_EQ(open(kTraceResource, VI_FALSE, nullptr), tiktalerr_invParameter);
        ViSession vi = 0xDEADBEEF;
        EXPECT_EQ(open(nullptr, VI_FALSE, &vi), tiktalerr_invParameter);
        EXPECT_EQ(vi, 0u);
    }
    // Closes 17 sessions: the first one, plus 4 openers times 4 accepted spellings.
    for (ViSession vi : opened) EXPECT_EQ(tiktal_close(vi), VI_SUCCESS);
}

TEST(Close, SucceedsForAnyHandleAndEndsOnlyThatSessionOnce) {
    // Closing the null handle or one that was never opened still reports success.
    EXPECT_EQ(tiktal_close(VI_NULL), VI_SUCCESS);
    EXPECT_EQ(tiktal_close(0x1234), VI_SUCCESS);
    ViSession vi = 0;
    // With its last argument VI_TRUE, tiktal_init traces the constructor's scope and then the
    // reset's scope, in that order.
    std::vector<std::string> openAndReset = scope("SessionDebugPrintOnly"), reset = scope("reset");
    openAndReset.insert(openAndReset.end(), reset.begin(), reset.end());
    for (auto close : {&tiktal_close, &tiktal_GVClose}) {
        EXPECT_EQ(traceOf([&] { EXPECT_EQ(tiktal_init(kTraceResource, VI_FALSE, VI_TRUE, &vi), VI_SUCCESS); }),
                  openAndReset);
        // other is opened while vi is still live, so the steps below show that closing vi leaves
        // other working.
        const ViSession other = openTraceSession();
        EXPECT_EQ(traceOf([&] { EXPECT_EQ(close(vi), VI_SUCCESS); }), scope("~SessionDebugPrintOnly"));
        // The second close of the same handle succeeds but traces nothing, because the session
        // ended only once.
        EXPECT_EQ(traceOf([&] { EXPECT_EQ(close(vi), VI_SUCCESS); }), std::vector<std::string>{});
        EXPECT_EQ(tiktal_PersistConfig(vi), tiktalerr_invalidObject);
        EXPECT_EQ(traceOf([&] { EXPECT_EQ(tiktal_PersistConfig(other), VI_SUCCESS); }), scope("persistConfig"));
        closeQuietly(other);
    }
    // A resource name that is not found creates no session, so nothing at all is traced.
    EXPECT_EQ(traceOf([&] { EXPECT_EQ(tiktal_init("Dev1", VI_FALSE, VI_TRUE, &vi), tiktalerr_deviceNotFound); }),
              std::vector<std::string>{});
}

// Stubs and the exports that do nothing answer for any handle; the forwarding ones refuse a
// handle that is not open before any other check. None of them reaches a session or the trace.
TEST(Exports, EachKindOnHandlesOpenAndNot) {
    const ViSession open = openTraceSession();
    // A handle that was valid once and is now closed must act like one that never existed.
    const ViSession closed = openTraceSession();
    closeQuietly(closed);
    // The capture spans the whole loop, so the final emptiness check covers every call made in it.
    StderrCapture capture;
    for (ViSession vi : {open, closed, ViSession{0}, ViSession{0x1234}, ViSession{0x7FFFFFFE}, ViSession{0xFFFFFFFF}}) {
        SCOPED_TRACE(vi);
        for (const Export& e : exportsOfKind("stub"))
            EXPECT_EQ(e.callWithZeros(vi), tiktalerr_featureNotSupported) << e.name;
        for (const Export& e : exportsOfKind("zero")) EXPECT_EQ(e.callWithZeros(vi), VI_SUCCESS) << e.name;
        // The sentinel values show that tiktal_GetErrorInfo leaves both outputs as they were, even
        // for the open handle.
        ViStatus code = 0x1234;
        std::string description(64, 'x');
        EXPECT_EQ(tiktal_GetErrorInfo(vi, &code, 64, description.data()), VI_SUCCESS);
        EXPECT_EQ(code, 0x1234);
        EXPECT_EQ(description, std::string(64, 'x'));
        ViSession value = 0xABCD;
        EXPECT_EQ(tiktal_GetAttributeViSession(vi, "", TIKTAL_ATTR_DEVICE_ID, &value), VI_SUCCESS);
        EXPECT_EQ(value, 0xABCDu);
        EXPECT_EQ(tiktal_SetAttributeViSession(vi, "", TIKTAL_ATTR_DEVICE_ID, 42), VI_SUCCESS);
        // On the open handle the forwarding exports would reach the session and write trace lines,
        // so they are checked only on handles that are not open.
        if (vi == open) continue;
        for (const Export& e : forwardingExports()) EXPECT_EQ(e.callWithZeros(vi), tiktalerr_invalidObject) << e.name;
        for (const auto& [function, get] : kTextFunctions) {
            std::string buffer(16, 'x');
            // Both a negative size and a null buffer still give tiktalerr_invalidObject, so the
            // handle is checked before either of them.
            for (ViInt32 size : {-1, 16}) {
                EXPECT_EQ(get(vi, size, nullptr), tiktalerr_invalidObject) << function << ' ' << size;
                EXPECT_EQ(get(vi, size, buffer.data()), tiktalerr_invalidObject) << function << ' ' << size;
            }
            EXPECT_EQ(buffer, std::string(16, 'x'));
        }
    }
    EXPECT_TRUE(capture.finish().empty());
    closeQuietly(open);
}

TEST(Forwarding, EveryForwardingExportRunsItsOperationOnTheTracingSessionAndLeavesOutputsUntouched) {
    const ViSession vi = openTraceSession();
    for (const Export& e : forwardingExports()) {
        SCOPED_TRACE(e.name);
        // The -1 preset makes sure status was really assigned by the call.
        ViStatus status = -1;
        const std::vector<std::string> trace = traceOf([&] { status = e.callWithZeros(vi); });
        if (std::string(e.operation) == "selfTest") {  // shared by all sessions, not traced; null outputs
            EXPECT_EQ(status, tiktalerr_invParameter);
            EXPECT_TRUE(trace.empty());
            continue;
        }
        // With zero arguments a text export is a size query on empty text, and the 1 it returns is
        // the room for the NUL alone.
        EXPECT_EQ(status, std::string(e.kind) == "text" ? 1 : VI_SUCCESS);  // text: size query of ""
        // Lines for the parameters may come between the opening and closing lines, so only those
        // two ends are compared.
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace.front(), "{ " + kTraced + e.operation);
        EXPECT_EQ(trace.back(), "} " + kTraced + e.operation);
    }
    // These calls pass real output pointers, and their trace is silenced rather than checked.
    QuietStderr quiet;
    ViUInt32 seconds = 11, nanoseconds = 22;
    ViUInt16 fraction = 33;
    ViInt32 edge = 44, i32 = 55;
    ViReal64 r64 = 6.5;
    ViBoolean boolean = 7;
    EXPECT_EQ(tiktal_GetTime(vi, &seconds, &nanoseconds, &fraction), VI_SUCCESS);
    EXPECT_EQ(tiktal_ReadTriggerTimeStamp(vi, "PFI0", 1.0, &seconds, &nanoseconds, &fraction, &edge), VI_SUCCESS);
    EXPECT_EQ(tiktal_GetAttributeViInt32(vi, "", TIKTAL_ATTR_SERIAL_NUMBER, &i32), VI_SUCCESS);
    EXPECT_EQ(tiktal_GetAttributeViReal64(vi, "", TIKTAL_ATTR_TERMINAL_58_VALUE, &r64), VI_SUCCESS);
    EXPECT_EQ(tiktal_GetAttributeViBoolean(vi, "GPS", TIKTAL_ATTR_TIME_REFERENCE_ENABLED, &boolean), VI_SUCCESS);
    // Every preset is unchanged, which shows the tracing session writes none of its outputs.
    EXPECT_EQ(std::make_tuple(seconds, nanoseconds, fraction, edge, i32, r64, boolean),
              std::make_tuple(11u, 22u, ViUInt16{33}, 44, 55, 6.5, ViBoolean{7}));
    EXPECT_EQ(tiktal_close(vi), VI_SUCCESS);
}

TEST(TextOutputs, SizeQueryAndBufferRulesOnTheEmptyText) {
    QuietStderr quiet;
    const ViSession vi = openTraceSession();
    for (const auto& [function, get] : kTextFunctions) {
        SCOPED_TRACE(function);
        for (ViInt32 size : {1, 2, 64}) {  // "" and NULs up to bufferSize, nothing beyond
            std::string buffer(80, 'x');
            EXPECT_EQ(get(vi, size, buffer.data()), VI_SUCCESS) << size;
            // For size 2, for example, the buffer holds two NULs followed by the 78 untouched 'x'
            // characters.
            EXPECT_EQ(buffer, std::string(size, '\0') + std::string(80 - size, 'x')) << size;
        }
        // After the refused calls below the buffer must still equal this 16-character text,
        // showing that a refusal writes nothing.
        const std::string text = "abc" + std::string(13, 'x');
        std::string buffer = text;
        for (ViInt32 size : {-1, INT32_MIN}) {
            EXPECT_EQ(get(vi, size, buffer.data()), tiktalerr_invParameter) << size;
            EXPECT_EQ(get(vi, size, nullptr), tiktalerr_invParameter) << size;
        }
        EXPECT_EQ(get(vi, 0, buffer.data()), tiktalerr_invParameter) << "no room, and no size query";
        EXPECT_EQ(buffer, text);
    }
    // bufferSize 0 with an empty buffer is a size query for the time reference names only.
    char empty[4] = "";
    // The first byte of the buffer is already NUL, and the attribute getter still refuses
    // bufferSize 0.
    EXPECT_EQ(tiktal_GetAttributeViString(vi, "", TIKTAL_ATTR_1588_CLOCK_ID, 0, empty), tiktalerr_invParameter);
    EXPECT_EQ(tiktal_close(vi), VI_SUCCESS);
}

TEST(ErrorMessage, KnownTextsUnknownCodesAndNullBuffer) {
    const std::string known = "This operation requires a feature that is not supported.";
    const ViSession open = openTraceSession();
    std::string padded(300, 'x');  // the text, then NULs to the whole buffer and nothing beyond
    EXPECT_EQ(tiktal_error_message(open, tiktalerr_featureNotSupported, padded.data()), VI_SUCCESS);
    closeQuietly(open);
    // The message and its NUL padding fill exactly the first 256 bytes; the last 44 'x' characters
    // (300 - 256) are never touched.
    EXPECT_EQ(padded, known + std::string(256 - known.size(), '\0') + std::string(44, 'x'));
    char buffer[TIKTAL_ERROR_MESSAGE_SIZE];

    // The longest message takes the whole buffer with its NUL.
    std::string longest(300, 'x');
    EXPECT_EQ(tiktal_error_message(VI_NULL, tiktalerr_1588SyncIntervalMismatch, longest.data()), VI_SUCCESS);
    // 255 characters plus the NUL fill the 256 bytes.
    EXPECT_EQ(std::string(longest.c_str()).size(), 255u);
    EXPECT_EQ(longest.find("sync interval for this 1588 clock"), 14u);
    // 237 + 18 = 255, so the 18-character ending occupies indexes 237 to 254 and the NUL sits at
    // index 255, which the 19-character substring includes.
    EXPECT_EQ(longest.substr(237, 19), std::string("to the same value.") + '\0');
    // Index 256 is the first byte past the written area, so it keeps its 'x'.
    EXPECT_EQ(longest[256], 'x');

    // An unknown code is printed as eight uppercase hex digits of its unsigned bit pattern, so
    // INT32_MIN appears as 0x80000000.
    for (const auto& [code, text] : std::initializer_list<std::pair<ViStatus, const char*>>{
             {0, "Unknown status value 0x00000000"},
             {INT32_MIN, "Unknown status value 0x80000000"},
             {static_cast<ViStatus>(0xBFFA4000), "Unknown status value 0xBFFA4000"}}) {
        // Handle 0x1234 is not open; the message lookup needs no session.
        EXPECT_EQ(tiktal_error_message(0x1234, code, buffer), tiktalerr_warn_unknownStatus) << text;
        EXPECT_STREQ(buffer, text);
    }
    // A null buffer is refused for known and unknown codes alike.
    EXPECT_EQ(tiktal_error_message(VI_NULL, tiktalerr_featureNotSupported, nullptr), tiktalerr_invParameter);
    EXPECT_EQ(tiktal_error_message(VI_NULL, 0, nullptr), tiktalerr_invParameter);
}

}  // namespace
