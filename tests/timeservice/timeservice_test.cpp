// Time-service sessions ("sync://HOST/DEVICE") through the C interface of libtiktal.so, against the
// time-service simulator running as a separate process on 127.0.0.2.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "timeservice_support.h"

namespace {

using namespace ts;

// The test expects this exact text as the Accept header of every read and as the Content-Type
// header of every write.
constexpr char kMediaType[] = "vnd.zr.tiktal.v1/json; charset=utf-8";

// The name after the host must be the one device the service lists, or "system", which resolves to
// that device. The device list decides what opening returns: two devices give featureNotSupported,
// none gives rsrcUnavailable, and a 404 gives remoteDeviceResourceNotFound.
TEST_F(TimeService, OpensOnlyTheServicesOneDeviceOrItsAliasSystem) {
    {
        Session system(sim->resource("system"));
        ASSERT_STATUS(system.status(), VI_SUCCESS);
        // Opening asks the service for its device list. The read below then goes to "sync_1", so
        // "system" resolved to the one listed device.
        EXPECT_EQ(lastRequest(*sim).path, "/tiktalwebs/devices");
        EXPECT_EQ(int32Of(system.vi(), "PTP1", TIKTAL_ATTR_1588_PRIORITY1), ok(128));
        EXPECT_EQ(lastRequest(*sim).path, "/tiktalwebs/sync_1/PTP1/priority1");
    }
    EXPECT_STATUS(Session("SYNC://" + sim->host() + "/sync_1").status(), VI_SUCCESS);  // the scheme ignores case

    // Only the scheme ignores case. A device name that differs from the listed one only in case is
    // not found, and the handle stays 0.
    Session wrongCase(sim->resource("Sync_1"));
    EXPECT_STATUS(wrongCase.status(), tiktalerr_remoteDeviceResourceNotFound);
    EXPECT_EQ(wrongCase.vi(), 0u);

    // Each entry answers the devices request that opening sends, with the status that opening is
    // expected to return for it.
    const std::pair<const char*, ViStatus> lists[] = {
        {R"({"devices":["/tiktal/sync_1","/tiktal/sync_2"]})", tiktalerr_featureNotSupported},
        {R"({"devices":[]})", tiktalerr_rsrcUnavailable},
    };
    for (const auto& [list, expected] : lists) {
        // Without a skip count, the very next request is overridden, and during opening that is
        // the devices request.
        answerWith(list);
        EXPECT_STATUS(Session(sim->resource()).status(), expected) << list;
    }
    sim->next(R"({"status":404})");
    EXPECT_STATUS(Session(sim->resource()).status(), tiktalerr_remoteDeviceResourceNotFound);
}

// Each attribute is read with GET from a path of the form /tiktalwebs/DEVICE/TR/KEY. The key
// depends on the time reference's family as well as on the attribute, as the CLOCK_CLASS rows of
// the table show.
TEST_F(TimeService, ReadsEachAttributeThroughItsAccessorFromTheKeyOfItsFamily) {
    EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1), ok(128));
    const Request read = lastRequest(*sim);
    EXPECT_EQ(read.method + " " + read.path, "GET /tiktalwebs/sync_1/PTP1/priority1");
    EXPECT_EQ(read.accept, kMediaType);
    EXPECT_EQ(stringOf(vi, "PTP1", TIKTAL_ATTR_1588_CLOCK_ID), ok("00:80:2F:FF:FE:12:34:56"));
    // A size query (size 0, null buffer) returns the bytes needed, terminator included: the
    // 23-character clock id plus one gives 24.
    EXPECT_STATUS(tiktal_GetAttributeViString(vi, "PTP1", TIKTAL_ATTR_1588_CLOCK_ID, 0, nullptr), 24);
    // A buffer one byte short of the size query's answer is refused as a parameter error, not
    // truncated.
    std::string tooShort(23, '#');
    EXPECT_STATUS(tiktal_GetAttributeViString(vi, "PTP1", TIKTAL_ATTR_1588_CLOCK_ID, 23, tooShort.data()),
                  tiktalerr_invParameter);

    const struct {
        const char *tr, *key;
        ViAttr attribute;
        ViInt32 value;
    } numbers[] = {
        {"PTP1", "gmPriority1", TIKTAL_ATTR_1588_GM_PRIORITY1, 11},
        {"PTP1", "localClass", TIKTAL_ATTR_1588_CLOCK_CLASS, 13},  // an ordinary clock's own key
        {"BC1", "clockClass", TIKTAL_ATTR_1588_CLOCK_CLASS, 7},
        {"AS1", "gmClockClass", TIKTAL_ATTR_8021AS_GM_CLOCK_CLASS, 33},
        {"TAB1", "clockClass", TIKTAL_ATTR_8021AS_CLOCK_CLASS, 41},
    };
    for (const auto& n : numbers) {
        // setMember changes the simulator's state, so the read must return this value. The path
        // check then confirms which key was asked for.
        setMember(n.tr, n.key, std::to_string(n.value));
        EXPECT_EQ(int32Of(vi, n.tr, n.attribute), ok(n.value)) << n.tr << " " << n.key;
        EXPECT_EQ(lastRequest(*sim).path, std::string("/tiktalwebs/sync_1/") + n.tr + "/" + n.key);
    }

    // Attributes of one family only, read on a time reference of another or of the other kind.
    const std::pair<const char*, ViAttr> mismatched[] = {{"BC1", TIKTAL_ATTR_1588_BMCA_MODE},
                                                         {"AS1", TIKTAL_ATTR_1588_GM_PRIORITY1},
                                                         {"PTP1", TIKTAL_ATTR_8021AS_PRIORITY1}};
    // An attribute of one family, read on a time reference of another family, is refused with
    // trTypeMismatch.
    for (const auto& [tr, attribute] : mismatched)
        EXPECT_STATUS(int32Of(vi, tr, attribute).status, tiktalerr_trTypeMismatch) << tr << " " << attribute;
    EXPECT_STATUS(stringOf(vi, "TAB1", TIKTAL_ATTR_8021AS_INTERFACE).status, tiktalerr_trTypeMismatch);
    EXPECT_STATUS(tiktal_SetAttributeViInt32(vi, "TAB1", TIKTAL_ATTR_8021AS_LOG_SYNC_INTERVAL, 1),
                  tiktalerr_trTypeMismatch);
    // The refused write above sent no PUT; its last request was the GET of the type.
    EXPECT_EQ(lastRequest(*sim).method, "GET");
    // The lowercase type text does not match "IEEE 1588-2008", so ODD is of no 1588 family. Its
    // generic isEnabled is still readable, but a 1588 attribute mismatches.
    setMember("ODD", "type", R"("ieee 1588-2008")");  // type texts compare exactly
    setMember("ODD", "isEnabled", "true");
    EXPECT_EQ(booleanOf(vi, "ODD", TIKTAL_ATTR_TIME_REFERENCE_ENABLED), ok(VI_TRUE));
    EXPECT_STATUS(int32Of(vi, "ODD", TIKTAL_ATTR_1588_PRIORITY1).status, tiktalerr_trTypeMismatch);
}

// The attribute identifier is checked first, then the name, then whether the accessor fits the
// attribute's type. Only that last check costs a request, the one that reads the type.
TEST_F(TimeService, ChecksIdentifierNameAndAccessorTypeInThatOrder) {
    // A wrong accessor with a name costs the type request, then fails.
    EXPECT_EQ(servedDuring([&] {
                  // GM_CLOCK_ID is read through the string accessor. The Int32 accessor fails with
                  // invalidType after one request, and the variable keeps its start value.
                  EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_GM_CLOCK_ID),
                            Read<ViInt32>({tiktalerr_invalidType, kUnsetInt32}));
              }),
              1);
    EXPECT_EQ(lastRequest(*sim).path, "/tiktalwebs/sync_1/PTP1/type");
    EXPECT_STATUS(stringOf(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1).status, tiktalerr_invalidType);
    EXPECT_STATUS(real64Of(vi, "AS1", TIKTAL_ATTR_8021AS_AS_CAPABLE).status, tiktalerr_invalidType);
    EXPECT_STATUS(booleanOf(vi, "PTP1", TIKTAL_ATTR_1588_MEAN_PATH_DELAY).status, tiktalerr_invalidType);
    EXPECT_STATUS(tiktal_SetAttributeViString(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1, "5"), tiktalerr_invalidType);

    // Everything below is decided before any request.
    EXPECT_EQ(servedDuring([&] {
                  // Unknown identifiers fail with nsupAttr for every accessor and for writes,
                  // before any request is sent.
                  for (ViAttr unknown : {1150001u, 1150100u, 42u, 1150800u}) {
                      EXPECT_STATUS(int32Of(vi, "PTP1", unknown).status, tiktalerr_nsupAttr) << unknown;
                      EXPECT_STATUS(real64Of(vi, "PTP1", unknown).status, tiktalerr_nsupAttr) << unknown;
                      EXPECT_STATUS(booleanOf(vi, "PTP1", unknown).status, tiktalerr_nsupAttr) << unknown;
                      EXPECT_STATUS(stringOf(vi, "PTP1", unknown).status, tiktalerr_nsupAttr) << unknown;
                      EXPECT_STATUS(tiktal_SetAttributeViInt32(vi, "PTP1", unknown, 1), tiktalerr_nsupAttr) << unknown;
                  }
                  // A null name and an empty name are both treated as no name given.
                  for (const char* missing : {static_cast<const char*>(nullptr), ""}) {
                      EXPECT_STATUS(int32Of(vi, missing, TIKTAL_ATTR_1588_PRIORITY1).status,
                                    tiktalerr_terminalNotSpecified);
                      EXPECT_STATUS(booleanOf(vi, missing, TIKTAL_ATTR_TIME_REFERENCE_SELECTED).status,
                                    tiktalerr_terminalNotSpecified);
                      EXPECT_STATUS(tiktal_SetAttributeViInt32(vi, missing, TIKTAL_ATTR_1588_PRIORITY1, 1),
                                    tiktalerr_terminalNotSpecified);
                  }
                  // Reading the selected time reference ignores the name (see the next test), but
                  // writing it without a name is refused.
                  EXPECT_STATUS(tiktal_SetAttributeViString(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE, "PTP1"),
                                tiktalerr_terminalNotSpecified);
                  // A null output pointer is a parameter error, found before any request.
                  EXPECT_STATUS(tiktal_GetAttributeViInt32(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1, nullptr),
                                tiktalerr_invParameter);
                  EXPECT_STATUS(tiktal_GetAttributeViReal64(vi, "PTP1", TIKTAL_ATTR_1588_MEAN_PATH_DELAY, nullptr),
                                tiktalerr_invParameter);
                  EXPECT_STATUS(tiktal_GetAttributeViBoolean(vi, "AS1", TIKTAL_ATTR_8021AS_AS_CAPABLE, nullptr),
                                tiktalerr_invParameter);
                  EXPECT_STATUS(tiktal_SetAttributeViString(vi, "PTP1", TIKTAL_ATTR_1588_INTERFACE, nullptr),
                                tiktalerr_invParameter);
              }),
              0);
}

TEST_F(TimeService, WritesSendTheValueAsOneJsonTextAndPersistOnlyWhenAsked) {
    // The value travels as a JSON text ("-5") inside a body versioned 1, under the attribute's
    // key.
    EXPECT_STATUS(tiktal_SetAttributeViInt32(vi, "PTP1", TIKTAL_ATTR_1588_LOG_SYNC_INTERVAL, -5), VI_SUCCESS);
    const Request write = lastRequest(*sim);
    EXPECT_EQ(write.method + " " + write.path, "PUT /tiktalwebs/sync_1/PTP1/logSyncInterval");
    EXPECT_EQ(write.body, R"({"version":1,"data":{"logSyncInterval":"-5"}})");
    EXPECT_EQ(write.contentType, kMediaType);
    // The headers are deep-copied because the parsed request is a temporary, freed at the end of
    // this statement; a plain pointer into it would dangle.
    const Json headers(cJSON_Duplicate(cJSON_GetObjectItem(parse(sim->lastRequest()).get(), "headers"), true),
                       cJSON_Delete);
    // No Expect header should be sent, so the client does not wait for a 100-continue before
    // sending the body.
    EXPECT_EQ(cJSON_GetObjectItem(headers.get(), "Expect"), nullptr) << print(headers.get());  // no wait for a continue

    // BMCA_MODE values 3 and -1 are refused after the type request. That request is the only one
    // counted, so no PUT of the bad value was sent.
    for (ViInt32 bad : {3, -1}) {
        EXPECT_EQ(servedDuring([&] {
                      EXPECT_STATUS(tiktal_SetAttributeViInt32(vi, "PTP1", TIKTAL_ATTR_1588_BMCA_MODE, bad),
                                    tiktalerr_invParameter);
                  }),
                  1)
            << "the type request only, no write of " << bad;
    }

    // A Boolean true is sent as the text "1".
    EXPECT_STATUS(tiktal_SetAttributeViBoolean(vi, "TAB1", TIKTAL_ATTR_TIME_REFERENCE_ENABLED, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(lastRequest(*sim).body, R"({"version":1,"data":{"isEnabled":"1"}})");
    // The reference is made a GPS receiver, whose enabled state cannot be written.
    setMember("GPS1", "type", R"("GPS receiver")");
    setMember("GPS1", "isEnabled", "false");
    EXPECT_STATUS(tiktal_SetAttributeViBoolean(vi, "GPS1", TIKTAL_ATTR_TIME_REFERENCE_ENABLED, VI_TRUE),
                  tiktalerr_attrReadonly);
    EXPECT_EQ(lastRequest(*sim).path, "/tiktalwebs/sync_1/GPS1/type") << "refused after the type, before any write";

    // The quote and the backslash must come out escaped as JSON in the body, as the expected text
    // shows.
    EXPECT_STATUS(tiktal_SetAttributeViString(vi, "PTP1", TIKTAL_ATTR_1588_INTERFACE, "a\"b\\c"), VI_SUCCESS);
    EXPECT_EQ(lastRequest(*sim).body, R"({"version":1,"data":{"interface":"a\"b\\c"}})");  // escaped as JSON

    // The lambda reads the simulator's state file from disk, to see what the service has
    // persisted, as opposed to what it holds in memory.
    const auto persisted = [&] {
        std::stringstream text;
        text << std::ifstream(sim->statePath()).rdbuf();
        const Json state = parse(text.str());
        const cJSON* ptp1 = cJSON_GetObjectItem(cJSON_GetObjectItem(state.get(), "timeReferences"), "PTP1");
        return print(cJSON_GetObjectItem(ptp1, "logSyncInterval"));
    };
    // The file still holds the default -3 after the write of -5, until PersistConfig is called.
    EXPECT_EQ(persisted(), "-3") << "written only by persisting";
    EXPECT_STATUS(tiktal_PersistConfig(vi), VI_SUCCESS);
    const Request persist = lastRequest(*sim);
    // Persisting is a PUT to the device's persist path with an empty body.
    EXPECT_EQ(persist.method + " " + persist.path + " " + persist.body, "PUT /tiktalwebs/sync_1/persist ");
    EXPECT_EQ(persisted(), "-5");
}

TEST_F(TimeService, ReportsTheSelectedTimeReferenceAndItsOffset) {
    // Whatever name is passed, even a null, an empty or a different one, the selected reference is
    // still reported. Each read costs two requests, because textOf first runs a size query.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "BC1"}) {
        EXPECT_EQ(
            servedDuring([&] { EXPECT_EQ(stringOf(vi, ignored, TIKTAL_ATTR_SELECTED_TIME_REFERENCE), ok("PTP1")); }), 2)
            << "one request for the size query, one for the text";
    }
    EXPECT_EQ(lastRequest(*sim).query, "attribute=selectedTrId");
    EXPECT_EQ(stringOf(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_TYPE), ok("IEEE 1588-2008"));
    // The offset attribute is read from the service's selectedTrOffsetNanos member, as the query
    // below shows.
    EXPECT_EQ(real64Of(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET), ok(1.5));
    EXPECT_EQ(lastRequest(*sim).query, "attribute=selectedTrOffsetNanos");
    // The service gives the offset as text, and "-250" reads as -250.0.
    sim->mergeState(R"({"selectedTrOffsetNanos":"-250"})");
    EXPECT_EQ(real64Of(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET_NS), ok(-250.0));

    EXPECT_EQ(booleanOf(vi, "PTP1", TIKTAL_ATTR_TIME_REFERENCE_SELECTED), ok(VI_TRUE));
    // The start value VI_TRUE shows that false is actually written, not merely left in place.
    EXPECT_EQ(booleanOf(vi, "BC1", TIKTAL_ATTR_TIME_REFERENCE_SELECTED, VI_TRUE), ok(VI_FALSE));
    // A name must be one of the listed names, not merely part of the list. The type request comes
    // first; the simulator refuses it for a name it does not know, so it is answered here.
    for (const char* unlisted : {"PTP", "TP1", "PTP1,BC1"}) {
        // The simulator refuses the type request for an unknown name, so the type request is
        // answered here. That way the membership check is reached.
        answerWith(R"({"data":{"type":"IEEE 1588-2008"}})");
        // "PTP", "TP1" and "PTP1,BC1" are parts of the list, not names in it. Each fails with
        // trInstanceNotFound, leaves the variable untouched, and is decided by reading the names
        // list, the last request made.
        EXPECT_EQ(booleanOf(vi, unlisted, TIKTAL_ATTR_TIME_REFERENCE_SELECTED),
                  Read<ViBoolean>({tiktalerr_trInstanceNotFound, kUnsetBoolean}))
            << unlisted;
        EXPECT_EQ(lastRequest(*sim).query, "attribute=allTimeReferences") << unlisted;
    }
    // Here the type request is left to the simulator, which refuses the unknown name, and that
    // refusal surfaces as remoteDeviceResourceNotFound.
    EXPECT_EQ(booleanOf(vi, "GPS9", TIKTAL_ATTR_TIME_REFERENCE_SELECTED),
              Read<ViBoolean>({tiktalerr_remoteDeviceResourceNotFound, kUnsetBoolean}));

    sim->mergeState(R"({"selectedTrId":"AS1"})");
    EXPECT_EQ(booleanOf(vi, "PTP1", TIKTAL_ATTR_TIME_REFERENCE_SELECTED), ok(VI_FALSE));
    EXPECT_EQ(booleanOf(vi, "AS1", TIKTAL_ATTR_TIME_REFERENCE_SELECTED), ok(VI_TRUE));

    // With no selection, the selected name is empty and the size query returns 1 (just the
    // terminator). The type reads "", the offset reads 0.0, and no reference is selected.
    sim->mergeState(R"({"selectedTrId":null,"selectedTrOffsetNanos":null})");
    EXPECT_STATUS(tiktal_GetAttributeViString(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE, 0, nullptr), 1);
    EXPECT_EQ(stringOf(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_TYPE), ok(""));
    EXPECT_EQ(real64Of(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET_NS), ok(0.0));
    EXPECT_EQ(booleanOf(vi, "PTP1", TIKTAL_ATTR_TIME_REFERENCE_SELECTED, VI_TRUE), ok(VI_FALSE));
}

TEST_F(TimeService, ListsTheTimeReferenceNamesInTheServicesOrder) {
    setReferences(R"({"PTP1":{"type":"IEEE 1588-2008"},"8021AS":{"type":"IEEE 802.1AS-2011"},"GPS":{"type":"GPS"}})");
    // The names are joined with commas in the service's order. "PTP1,8021AS,GPS" is 15 characters,
    // plus a terminator, so the size is 16.
    EXPECT_STATUS(tiktal_GetTimeReferenceNames(vi, 0, nullptr), 16);
    EXPECT_EQ(lastRequest(*sim).query, "attribute=allTimeReferences");
    char empty[4] = "";
    // A size of 0 acts as a size query even when the buffer is not null.
    EXPECT_STATUS(tiktal_GetTimeReferenceNames(vi, 0, empty), 16);
    EXPECT_EQ(namesOf(vi), ok("PTP1,8021AS,GPS"));
    // Fifteen bytes is one short of the 16 needed, so the call is refused rather than truncating
    // the names.
    char small[15];
    EXPECT_STATUS(tiktal_GetTimeReferenceNames(vi, sizeof small, small), tiktalerr_invParameter);
    // A nonzero size with a null buffer is a parameter error.
    EXPECT_STATUS(tiktal_GetTimeReferenceNames(vi, 16, nullptr), tiktalerr_invParameter);
    setReferences("{}");
    // With no references, the names list is empty, and only the terminator is counted.
    EXPECT_STATUS(tiktal_GetTimeReferenceNames(vi, 0, nullptr), 1);
    EXPECT_EQ(namesOf(vi), ok(""));
}

// The service's time is a count of nanoseconds given as decimal text. It is split by 10^9, so
// "1700000000123456789" becomes 1700000000 s and 123456789 ns. Seconds must fit a ViUInt32:
// 4294967295 still fits, and one more second overflows.
TEST_F(TimeService, SplitsTheServiceTimeIntoSecondsAndNanoseconds) {
    const struct {
        const char* offset;
        ViStatus status;
        ViUInt32 seconds, nanoseconds;
    } cases[] = {
        {R"("1700000000123456789")", VI_SUCCESS, 1700000000u, 123456789u},
        {R"("1000000000")", VI_SUCCESS, 1u, 0u},
        {R"("-0")", VI_SUCCESS, 0u, 0u},
        {R"("4294967295999999999")", VI_SUCCESS, 4294967295u, 999999999u},
        {R"("4294967296000000000")", tiktalerr_overflow, 7u, 7u},
        // A negative count is no time, whatever it comes to modulo 2^64.
        {R"("-1")", tiktalerr_internalSoftware, 7u, 7u},
        {R"("-18446744073709551615")", tiktalerr_internalSoftware, 7u, 7u},
        {R"("")", tiktalerr_internalSoftware, 7u, 7u},
        {"1700000000123456789", tiktalerr_internalSoftware, 7u, 7u},
    };
    // A failing case leaves every output at 7; a successful one sets the fraction to 0.
    for (const auto& c : cases) {
        sim->mergeState(std::string(R"({"epochOffsetInNsec":)") + c.offset + "}");
        ViUInt32 seconds = 7, nanoseconds = 7;
        ViUInt16 fraction = 7;
        EXPECT_STATUS(tiktal_GetTime(vi, &seconds, &nanoseconds, &fraction), c.status) << c.offset;
        EXPECT_EQ(seconds, c.seconds) << c.offset;
        EXPECT_EQ(nanoseconds, c.nanoseconds) << c.offset;
        EXPECT_EQ(fraction, c.status == VI_SUCCESS ? 0u : 7u) << c.offset;
    }
    EXPECT_EQ(lastRequest(*sim).query, "attribute=epochOffsetInNsec");
    ViUInt32 seconds = 7, nanoseconds = 7;
    ViUInt16 fraction = 7;
    // Any null output pointer is refused.
    EXPECT_STATUS(tiktal_GetTime(vi, nullptr, &nanoseconds, &fraction), tiktalerr_invParameter);
    EXPECT_STATUS(tiktal_GetTime(vi, &seconds, nullptr, &fraction), tiktalerr_invParameter);
    EXPECT_STATUS(tiktal_GetTime(vi, &seconds, &nanoseconds, nullptr), tiktalerr_invParameter);
    // The three outputs still add up to 7+7+7, so a refused call writes none of them.
    EXPECT_EQ(seconds + nanoseconds + fraction, 21u);
}

// Member names match regardless of case: "PortState" and "DATA"/"PRIORITY1" are found. A
// port-state name given as text, "PTP_MASTER", is expected to read as 5.
TEST_F(TimeService, ReadsMembersThatAreNullOddlySpelledOrOddlyTyped) {
    setMember("PTP1", "isEnabled", "null");
    EXPECT_EQ(booleanOf(vi, "PTP1", TIKTAL_ATTR_TIME_REFERENCE_ENABLED, VI_TRUE), ok(VI_FALSE));
    answerWith(R"({"data":{"PortState":"PTP_MASTER"}})", 1);  // after the type request
    EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PORT_STATE), ok(5));
    answerWith(R"({"DATA":{"PRIORITY1":99}})", 1);
    EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1), ok(99));

    // Numbers are cut toward zero: 2147483647.9 gives 2147483647, -2.9 gives -2, and -2147483648.5
    // gives INT32_MIN. 2147483648 does not fit, and a number in quotes is not a number, so both
    // fail and store nothing.
    const std::pair<const char*, Read<ViInt32>> numbers[] = {{"2147483647.9", ok(2147483647)},
                                                             {"-2.9", ok(-2)},
                                                             {"-2147483648.5", ok(-2147483647 - 1)},
                                                             {"2147483648", {tiktalerr_internalSoftware, kUnsetInt32}},
                                                             {R"("5")", {tiktalerr_internalSoftware, kUnsetInt32}}};
    for (const auto& [number, expected] : numbers) {
        setMember("PTP1", "priority1", number);
        EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1), expected) << number;
    }
    // The service sends measurements as texts: a number, or a text that is no finite number, is no value.
    for (const char* delay : {"1234.5", R"("abc")", R"("")", R"("inf")", "\"NAN(1)\"", R"("1e400")"}) {
        setMember("PTP1", "meanPathDelay_ns", delay);
        EXPECT_EQ(real64Of(vi, "PTP1", TIKTAL_ATTR_1588_MEAN_PATH_DELAY),
                  Read<ViReal64>({tiktalerr_internalSoftware, kUnsetReal64}))
            << delay;
    }
    // Exponent notation inside the text is accepted: "-1e3" reads as -1000.
    setMember("PTP1", "meanPathDelay_ns", R"("-1e3")");
    EXPECT_EQ(real64Of(vi, "PTP1", TIKTAL_ATTR_1588_MEAN_PATH_DELAY), ok(-1000.0));
}

TEST_F(TimeService, TurnsHttpAndEnvelopeFailuresIntoStatuses) {
    const auto offset = [&] { return real64Of(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET).status; };
    // The first request, for the type, is answered normally, so the 404 lands on the value
    // request.
    sim->next(R"({"count":1})");
    sim->next(R"({"status":404})");  // the value request, after the type request
    EXPECT_STATUS(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1).status, tiktalerr_remoteDeviceResourceNotFound);
    for (const char* status : {"400", "500", "503"}) {
        sim->next(std::string(R"({"status":)") + status + "}");
        EXPECT_STATUS(offset(), tiktalerr_remoteDeviceCommunicationFailure) << status;
    }
    // An envelope marked successful is not an error, even if it carries an error code.
    sim->next(R"({"error":{"success":true,"errorCode":-123}})");
    EXPECT_STATUS(offset(), VI_SUCCESS);
    sim->next(R"({"wrapResult":true})");
    EXPECT_EQ(real64Of(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET), ok(1.5));

    // A failure whose code is 0 would read as success; it is a communication failure.
    for (const char* error :
         {R"({"success":false})", R"({"success":false,"errorCode":0})", R"({"errorCode":0})", R"("boom")", "null"}) {
        // An error member that is not a proper failure with a nonzero code still fails the call,
        // and the data beside it is ignored.
        answerWith(std::string(R"({"error":)") + error + R"(,"data":{"selectedTrOffsetNanos":"5"}})");
        EXPECT_STATUS(offset(), tiktalerr_remoteDeviceCommunicationFailure) << error;
    }
    // An empty body, or one that is not JSON, is a communication failure.
    for (const char* body : {"", "<html>busy</html>"}) {
        answerWith(body);
        EXPECT_STATUS(offset(), tiktalerr_remoteDeviceCommunicationFailure) << body;
    }
    EXPECT_EQ(real64Of(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET), ok(1.5));  // still usable
}

TEST_F(TimeService, RefusesWhatTheServiceCannotDoWithoutAskingIt) {
    // Operations the service cannot perform are answered locally: zero requests are served. The
    // self test passes without asking the service.
    EXPECT_EQ(servedDuring([&] {
                  EXPECT_STATUS(tiktal_reset(vi), tiktalerr_featureNotSupported);
                  EXPECT_STATUS(tiktal_AdjustTime_beta(vi, 1, 2), tiktalerr_rsrcUnavailable);
                  EXPECT_STATUS(tiktal_SetTimeReferenceFreeRunning(vi), tiktalerr_featureNotSupported);
                  EXPECT_STATUS(tiktal_SetTimeReference1588OrdinaryClock(vi), tiktalerr_featureNotSupported);
                  EXPECT_STATUS(tiktal_SetTimeReference8021AS(vi), tiktalerr_featureNotSupported);
                  ViInt16 result = -1;
                  std::string message(256, '#');
                  EXPECT_STATUS(tiktal_self_test(vi, &result, message.data()), VI_SUCCESS);
                  EXPECT_EQ(result, 0);
                  EXPECT_STREQ(message.c_str(), "Self test passed");
              }),
              0);
    // Asking init to reset is refused, and the handle is set to 0 rather than left at 1234.
    ViSession other = 1234;
    EXPECT_STATUS(tiktal_init(sim->resource().c_str(), VI_FALSE, VI_TRUE, &other), tiktalerr_resetNotSupported);
    EXPECT_EQ(other, 0u);
}

// A service that answers in hostile or broken ways, and hostile resource names: each case fails with
// an error status, stores nothing, and neither crashes the caller nor reports success or a warning.

constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;  // the documented limit of an answer

// The result is built by appending `piece` `count` times, with no separator.
std::string repeated(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// The error envelope of a failed request, with `code` written exactly as given.
std::string errorWithCode(const std::string& code) {
    // The code is spliced in unquoted, so a caller can make it a number, a text, an object or any
    // other JSON value.
    return R"({"error":{"success":false,"errorCode":)" + code + R"(,"errorText":"t","errorInfo":"i"}})";
}

TEST_F(TimeService, DeeplyNestedAnswersFailWithoutExhaustingTheStack) {
    // The first two answers are unterminated: 100000 open brackets, and 100000 nested objects. The
    // third nests 50000 balanced brackets inside a devices list.
    for (const std::string& deep : {std::string(100000, '['), repeated(R"({"a":)", 100000),
                                    R"({"devices":)" + repeated("[", 50000) + repeated("]", 50000) + "}"}) {
        // With no skip, this answers the devices request of the init below.
        answerWith(deep);
        // The sentinel shows that a failed init writes 0 to the handle.
        ViSession opened = 0xDEADBEEF;
        EXPECT_STATUS(tiktal_init(sim->resource().c_str(), VI_FALSE, VI_FALSE, &opened),
                      tiktalerr_remoteDeviceCommunicationFailure);
        EXPECT_EQ(opened, 0u);
        answerWith(deep, 1);  // the value, after the type
        EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1),
                  Read<ViInt32>({tiktalerr_remoteDeviceCommunicationFailure, kUnsetInt32}));
    }
    // Nesting that the protocol never needs, but within bounds, is read as usual.
    answerWith(R"({"data":{"priority1":7,"x":)" + repeated("[", 100) + repeated("]", 100) + "}}", 1);
    EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1), ok(7));
}

TEST_F(TimeService, NumbersBeyondADoubleAndNullValuesAreFailuresThatStoreNothing) {
    const Read<ViInt32> int32Failure{tiktalerr_internalSoftware, kUnsetInt32};
    // Each value is either beyond a double (plus or minus) or null, and each accessor must fail
    // without storing anything.
    for (const std::string value : {"1e400", "-1e400", "null"}) {
        answerWith(R"({"data":{"priority1":)" + value + "}}", 1);
        EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1), int32Failure) << value;
        answerWith(R"({"data":{"gmClockAccuracy":)" + value + "}}", 1);  // a name or a number
        EXPECT_EQ(int32Of(vi, "AS1", TIKTAL_ATTR_8021AS_GM_CLOCK_ACCURACY), int32Failure) << value;
        answerWith(R"({"data":{"localClockId":)" + value + "}}", 1);
        EXPECT_EQ(stringOf(vi, "PTP1", TIKTAL_ATTR_1588_CLOCK_ID), Read<std::string>({tiktalerr_internalSoftware, ""}))
            << value;
        answerWith(R"({"data":{"meanPathDelay_ns":)" + value + "}}", 1);
        EXPECT_EQ(real64Of(vi, "PTP1", TIKTAL_ATTR_1588_MEAN_PATH_DELAY),
                  Read<ViReal64>({tiktalerr_internalSoftware, kUnsetReal64}))
            << value;
    }
    // A Boolean beyond a double is no Boolean (as null is false).
    answerWith(R"({"data":{"isEnabled":1e400}})", 1);
    EXPECT_EQ(booleanOf(vi, "PTP1", TIKTAL_ATTR_TIME_REFERENCE_ENABLED),
              Read<ViBoolean>({tiktalerr_internalSoftware, kUnsetBoolean}));

    // A selection beyond a double is not "no selection" (as null is).
    answerWith(R"({"data":{"selectedTrId":1e400}})");
    EXPECT_STATUS(stringOf(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE).status, tiktalerr_internalSoftware);
}

TEST_F(TimeService, AnErrorEnvelopeIsAlwaysAnError) {
    const auto offset = [&] { return real64Of(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET); };
    const Read<ViReal64> communicationFailure{tiktalerr_remoteDeviceCommunicationFailure, kUnsetReal64};
    // An accepted code is a whole number in [-2^31, 2^32), read as its 32-bit pattern. For
    // example, 4294967295 becomes 0xFFFFFFFF, which is -1, and "-1.23e2" is the whole number -123.
    const std::pair<const char*, ViStatus> codes[] = {
        {"-123", -123},
        {"-1.23e2", -123},
        {"-2147483648", static_cast<ViStatus>(0x80000000)},
        {"3220848643", tiktalerr_featureNotSupported},  // 0xBFFA4003 written without sign
        {"2147483648", static_cast<ViStatus>(0x80000000)},
        {"4294967295", -1},
    };
    for (const auto& [code, status] : codes) {
        answerWith(errorWithCode(code));
        EXPECT_EQ(offset(), Read<ViReal64>({status, kUnsetReal64})) << code;
    }
    // These codes are refused: codes that are zero or positive as a status (success or warning),
    // codes outside that range, codes with a fraction, and codes that are not numbers. Each gives
    // a communication failure instead.
    for (const char* code :
         {"0", "5", "1073365092" /* 0x3FFA4064, a warning */, "2147483647", "4294967296", "4294967297", "-2147483649",
          "-1e10", "1e400", "-123.5", "0.5", "\"-5\"", "true", "null", "{}", "[-5]"}) {
        answerWith(errorWithCode(code));
        EXPECT_EQ(offset(), communicationFailure) << code;
    }

    // Opening: no session and an error, never a warning.
    answerWith(errorWithCode("1073365092"));
    ViSession opened = 0xDEADBEEF;
    EXPECT_STATUS(tiktal_init(sim->resource().c_str(), VI_FALSE, VI_FALSE, &opened),
                  tiktalerr_remoteDeviceCommunicationFailure);
    EXPECT_EQ(opened, 0u);
    // A size query never answers a size that the service made up.
    answerWith(errorWithCode("2147483647"), 1);
    EXPECT_STATUS(tiktal_GetAttributeViString(vi, "PTP1", TIKTAL_ATTR_1588_CLOCK_ID, 0, nullptr),
                  tiktalerr_remoteDeviceCommunicationFailure);
}

TEST_F(TimeService, OnlyAnArrayListsNamesAndOnlyAScalarListsNone) {
    // The list must be an array of texts. An object, an empty object, or an array holding
    // non-texts fails, and the caller's buffer is left untouched.
    for (const char* list : {R"({"PTP1":"PTP1"})", "{}", R"([1])", R"(["a",null])"}) {
        answerWith(std::string(R"({"data":{"allTimeReferences":)") + list + "}}");
        char kept[] = "kept";
        EXPECT_STATUS(tiktal_GetTimeReferenceNames(vi, sizeof kept, kept), tiktalerr_internalSoftware) << list;
        EXPECT_STREQ(kept, "kept");
    }
    // A count of 2 covers both requests of namesOf. Null, a number, a text or a Boolean give an
    // empty list.
    for (const char* scalar : {"null", "5", R"("PTP1")", "true"}) {
        sim->next(std::string(R"({"count":2,"status":200,"body":)") +
                  quoted(std::string(R"({"data":{"allTimeReferences":)") + scalar + "}}") + "}");
        EXPECT_EQ(namesOf(vi), ok("")) << scalar;
    }
}

TEST_F(TimeService, AnswersAreTakenUpToTheLimitAndRefusedBeyondIt) {
    const std::string head = R"({"data":{"allTimeReferences":[")", tail = R"("]}})";
    // The body is exactly kMaxAnswerBytes long, so the names fill the rest once head and tail are
    // taken out.
    const std::string fits = head + std::string(kMaxAnswerBytes - head.size() - tail.size(), 'n') + tail;
    sim->next(R"({"count":2,"status":200,"body":)" + quoted(fits) + "}");
    const Read<std::string> names = namesOf(vi);
    EXPECT_STATUS(names.status, VI_SUCCESS);
    EXPECT_EQ(names.value.size(), kMaxAnswerBytes - head.size() - tail.size());

    // One byte more than the limit is refused as a communication failure.
    const std::string tooLarge = head + std::string(kMaxAnswerBytes - head.size() - tail.size() + 1, 'n') + tail;
    answerWith(tooLarge);
    EXPECT_EQ(namesOf(vi), Read<std::string>({tiktalerr_remoteDeviceCommunicationFailure, ""}));

    // A service that sends a gigabyte is cut off once the limit is passed (or, when it announces
    // its length, before the body): the service stops long before the end.
    for (const char* chunked : {"false", "true"}) {
        // The counters are cleared, so that the streaming figures below belong to this round only.
        sim->reset();
        // The simulator streams 2^30 bytes of "n", either with a declared length or in chunks.
        sim->next(std::string(R"({"repeat":1073741824,"body":"n","chunked":)") + chunked + "}");
        EXPECT_EQ(namesOf(vi), Read<std::string>({tiktalerr_remoteDeviceCommunicationFailure, ""})) << chunked;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop waits until the simulator stops sending, and fails if it is still streaming
        // after 10 seconds.
        while (sim->streaming() > 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the answer went on after the session left";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // 64 MiB is the bound: the 4 MiB limit plus whatever the sockets buffered.
        EXPECT_LT(sim->streamed(), 64LL << 20) << chunked;  // the limit and the sockets' buffers, no more
    }
    EXPECT_EQ(int32Of(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1), ok(128));  // the session goes on
}

TEST_F(TimeService, LocalHostsAndNamesThatWouldSendTheRequestElsewhereAreNotTimeServices) {
    const std::string host = sim->host();
    // Loopback hosts, a missing host, a single slash, credentials in the authority and a name of
    // another form are all refused.
    std::vector<std::string> names{"sync://localhost/sync_1",
                                   "sync://127.0.0.1/sync_1",
                                   "sync:///sync_1",
                                   "sync:/" + host + "/sync_1",
                                   "sync://user:secret@" + host + "/sync_1",
                                   "PXI0::3-4.0::INSTR"};
    // Each suffix leaves the host with no path, an empty or extra segment, a query, a fragment, a
    // backslash, whitespace or non-printing bytes.
    for (const char* rest : {"", "/", "/a/b", "//sync_1", "?x=/sync_1", "#x/sync_1", "\\x/sync_1", " /sync_1",
                             "\t/sync_1", "\x01/sync_1", "\xC0\xAE/sync_1"})
        names.push_back("sync://" + host + rest);
    // Every one of these names is refused before any request reaches the simulator.
    EXPECT_EQ(servedDuring([&] {
                  for (const std::string& name : names) {
                      ViSession opened = 0xDEADBEEF;
                      EXPECT_STATUS(tiktal_init(name.c_str(), VI_FALSE, VI_FALSE, &opened), tiktalerr_deviceNotFound)
                          << name;
                      EXPECT_EQ(opened, 0u) << name;
                  }
              }),
              0);
}

TEST_F(TimeService, EncodesEveryOtherByteOfANameInThePath) {
    // Every byte except letters, digits and "-._~" is written as a percent sign and two uppercase
    // hex digits, so "a/b" becomes "a%2Fb". Multi-byte characters are encoded byte by byte.
    const std::pair<const char*, const char*> names[] = {
        {"a/b", "a%2Fb"}, {"x?y#z%", "x%3Fy%23z%25"}, {"x?y#z", "x%3Fy%23z"}, {"ok-._~9", "ok-._~9"},
        {"\xC3\xA9+&=", "%C3%A9%2B%26%3D"}};
    for (const auto& [name, encoded] : names) {
        // Setting the type creates a 1588 reference under this name, so priority1 can be read from
        // it.
        setMember(name, "type", R"("IEEE 1588-2008")");
        setMember(name, "priority1", "7");
        EXPECT_EQ(int32Of(vi, name, TIKTAL_ATTR_1588_PRIORITY1), ok(7)) << name;
        EXPECT_EQ(lastRequest(*sim).path, std::string("/tiktalwebs/sync_1/") + encoded + "/priority1");
    }
    // The selected name holds the same special characters, and it is compared whole, not after
    // encoding or by prefix.
    sim->mergeState(R"({"selectedTrId":"x?y#z%"})");
    EXPECT_EQ(booleanOf(vi, "x?y#z%", TIKTAL_ATTR_TIME_REFERENCE_SELECTED), ok(VI_TRUE));
    EXPECT_EQ(booleanOf(vi, "x?y#z", TIKTAL_ATTR_TIME_REFERENCE_SELECTED), ok(VI_FALSE));  // whole names only
}

}  // namespace
