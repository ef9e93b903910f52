// The routing-service stand-in, libzrrocoapi.so opened by bare file name as the driver opens it
// (this program's RUNPATH names the build folder): the refusals with the service's own codes and
// the terminal vocabulary, which the driver passes on without knowing them itself.
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zrrocoapi_sim.h"

namespace {

constexpr std::int32_t kSourceInvalid = -89120, kDestinationInvalid = -89121, kDestinationInUse = -89123,
                       kDestinationInverted = -89127, kDeviceNotFound = -89130, kRoutedBySession = -89132,
                       kAcrossDevices = -89139, kSourceNeedsChassis = -89141, kDestinationNeedsChassis = -89142,
                       kSourceCannotDrive = -89150;

template <class Fn>
Fn entry(const char* name) {
    static void* library = dlopen("libzrrocoapi.so", RTLD_NOW | RTLD_LOCAL);
    void* found = library ? dlsym(library, name) : nullptr;
    if (!found) throw std::runtime_error(std::string("not exported: ") + name);
    return reinterpret_cast<Fn>(found);
}
#define ROCO(name) entry<zrrocoapi_##name##_fn>("zrrocoapi_" #name)

// A status record whose reallocate grows its text, freed at the end.
struct Status {
    zrrocoapi_Status record{0, 0, &grow, nullptr};
    ~Status() { std::free(record.json); }
    static std::int32_t grow(zrrocoapi_Status* st, std::uint32_t capacity) {
        char* text = static_cast<char*>(std::realloc(st->json, capacity ? capacity : 1));
        return text ? (st->json = text, st->capacity = capacity, 1) : 0;
    }
    std::string member(const char* key) const {
        cJSON* details = cJSON_Parse(record.json ? record.json : "");
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(details, key);
        const std::string text = cJSON_IsString(item) ? item->valuestring : cJSON_IsNull(item) ? "(null)" : "<missing>";
        cJSON_Delete(details);
        return text;
    }
};

class RocoSim : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZRROCOAPI_SIM_DEVICES");
        unsetenv("ZRROCOAPI_SIM_UNIDENTIFIED");
        ROCO(sim_reset)();
        Status st;
        session = ROCO(createImmediateSession)(&st.record);
    }
    // A route made as the driver connects terminals: lifetime 1 and the constraint "inversionNeeded".
    std::uint32_t connect(std::uint32_t in, const char* source, const char* destination, bool invert, Status& st) {
        Status step;
        const std::uint32_t attributes = ROCO(RouteAttributes_new)(&step.record);
        ROCO(RouteAttributes_setLifetime)(attributes, 1, &step.record);
        ROCO(RouteConstraints_setBoolConstraint)(ROCO(RouteAttributes_getConstraints)(attributes), "inversionNeeded",
                                                 invert, &step.record);
        EXPECT_EQ(step.record.code, 0);
        const std::uint32_t route = ROCO(calculateRoute)(in, source, destination, attributes, &st.record);
        ROCO(RouteAttributes_destroy)(attributes);
        return route;
    }
    std::string routes(const char* device) {
        char* text = ROCO(sim_routes)(device);
        cJSON* list = cJSON_Parse(text);
        ROCO(destroyString)(text);
        std::string pairs;
        const cJSON* route;
        cJSON_ArrayForEach(route, list) pairs += std::string(cJSON_GetObjectItem(route, "source")->valuestring) + "->" +
                                                 cJSON_GetObjectItem(route, "destination")->valuestring + " ";
        cJSON_Delete(list);
        return pairs;
    }
    std::uint32_t session = 0;
};

TEST_F(RocoSim, ImpossibleRoutesAreRefusedWithTheirCodeAndNamedTerminals) {
    setenv("ZRROCOAPI_SIM_DEVICES", "Dev1, Dev2,Dev3", 1);
    setenv("ZRROCOAPI_SIM_UNIDENTIFIED", "Dev3", 1);
    const struct {
        const char* source;
        const char* destination;
        std::int32_t code;
    } refusals[] = {
        {"/Dev1/NoSuchTerminal", "/Dev1/PXI_Trig0", kSourceInvalid}, {"/Dev1/ClkOut", "/Dev1/PFI0", kSourceCannotDrive},
        {"/Dev1/PXIe_DStarA0", "/Dev1/PFI0", kSourceCannotDrive},   {"/Dev1/PFI0", "/Dev1/PXI_Trig8", kDestinationInvalid},
        {"/Dev1/PFI0", "/Dev1/GlobalSoftwareTrigger", kDestinationInvalid}, {"/Dev1/PFI0", "/Dev1/pfi0", kDestinationInvalid},
        {"/Dev9/PFI0", "/Dev9/PFI1", kDeviceNotFound},              {"/Dev1/PFI0", "/Dev9/PFI1", kDeviceNotFound},
        {"/Dev3/PXI_Trig0", "/Dev3/PFI0", kSourceNeedsChassis},     {"/Dev3/PFI0", "/Dev3/PXI_Star16", kDestinationNeedsChassis},
        {"/Dev1/PFI0", "/Dev2/PFI0", kAcrossDevices},               {nullptr, "/Dev1/PFI0", kSourceInvalid},
        {"/Dev1/PFI0", nullptr, kDestinationInvalid},               {"PFI0", "/Dev1/PFI1", kSourceInvalid},
        {"/Dev1/PFI0", "/Dev1/PFI1/", kDestinationInvalid},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.source ? refusal.source : "(null)") + " -> " +
                     (refusal.destination ? refusal.destination : "(null)"));
        Status st;
        EXPECT_EQ(connect(session, refusal.source, refusal.destination, false, st), 0u);
        EXPECT_EQ(st.record.code, refusal.code);
        EXPECT_EQ(st.member("func"), "zrrocoapi_calculateRoute");
        EXPECT_EQ(st.member("source"), refusal.source ? refusal.source : "(null)");
        EXPECT_EQ(st.member("destination"), refusal.destination ? refusal.destination : "(null)");
    }
    EXPECT_EQ(routes(nullptr), "") << "no refused route was made";
}

TEST_F(RocoSim, ADestinationIsDrivenByOneRouteOfOneSession) {
    Status st;
    const std::uint32_t route = connect(session, "/Dev1/PFI0", "/Dev1/PXI_Trig0", true, st);
    EXPECT_NE(route, 0u);
    EXPECT_EQ(connect(session, "/dev1/pfi0", "/Dev1/PXI_TRIG0", true, st), route) << "the same route again";
    Status other, inverted, foreign;
    connect(session, "/Dev1/PFI1", "/Dev1/PXI_Trig0", true, other);
    EXPECT_EQ(other.record.code, kDestinationInUse);
    EXPECT_EQ(other.member("drivenBy"), "/Dev1/PFI0");
    connect(session, "/Dev1/PFI0", "/Dev1/PXI_Trig0", false, inverted);
    EXPECT_EQ(inverted.record.code, kDestinationInverted);
    connect(ROCO(createImmediateSession)(&st.record), "/Dev1/PFI0", "/Dev1/PXI_Trig0", true, foreign);
    EXPECT_EQ(foreign.record.code, kRoutedBySession);
    connect(session, "/Dev1/PFI0", "/Dev1/PXI_Trig1", false, st);
    EXPECT_EQ(st.record.code, 0);
    EXPECT_EQ(routes("Dev1"), "/Dev1/PFI0->/Dev1/PXI_Trig0 /Dev1/PFI0->/Dev1/PXI_Trig1 ") << "one source drives many";
}

TEST_F(RocoSim, KnowsTheModulesTerminalsAndWhichNeedTheChassis) {
    for (const char* name : {"PXI_Trig0", "pxi_trig7", "PXI_Star16", "PXIe_DStarA16", "PXIE_DSTARC9", "PFI5", "PFI_LVDS2",
                             "ClkIn", "ClkOut", "PXI_Clk10", "PXI_Clk10_In", "PXIe_Clk100", "SyncClkFullSpeed",
                             "SyncClkDivided2", "DDS", "GlobalSoftwareTrigger"})
        EXPECT_EQ(ROCO(validateTerminalURI)(("/Dev1/" + std::string(name)).c_str(), nullptr), 1) << name;
    for (const char* name : {"/Dev1/PXI_Trig8", "/Dev1/PFI6", "/Dev1/PFI_LVDS3", "/Dev1/PXI_Star17", "Dev1/PFI0"})
        EXPECT_EQ(ROCO(validateTerminalURI)(name, nullptr), 0) << name;
    setenv("ZRROCOAPI_SIM_UNIDENTIFIED", "Dev2", 1);
    EXPECT_EQ(ROCO(validateTerminalURI)("/Dev2/PXI_Trig0", nullptr), 0) << "trigger lines need the chassis";
    for (const auto& [device, expected] : {std::pair<const char*, std::uint32_t>{"Dev1", 95}, {"Dev2", 19}}) {
        std::uint32_t count = 0;
        Status st;
        char** list = ROCO(getTerminalNamesAndAttributesForDevice)(device, &count, &st.record);
        EXPECT_EQ(count, expected) << device;
        ROCO(destroyStringArray)(list, count);
    }
}

}  // namespace
