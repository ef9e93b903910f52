// The routing-service stand-in, libzrrocoapi.so opened by bare file name as the driver opens it
// (this program's RUNPATH names the build folder): the refusals with the service's own codes and
// details, which the driver passes on without knowing them itself, and the routes it lists.
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zrrocoapi_sim.h"

namespace {

constexpr std::int32_t kSourceInvalid = -89120, kDestinationInvalid = -89121, kDeviceNotFound = -89130,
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
        const std::string text = cJSON_IsString(item) ? item->valuestring : "<missing>";
        cJSON_Delete(details);
        return text;
    }
};

// A route made as the driver connects terminals: lifetime 1 and the constraint "inversionNeeded".
std::uint32_t connect(std::uint32_t session, const char* source, const char* destination, Status& st) {
    Status step;
    const std::uint32_t attributes = ROCO(RouteAttributes_new)(&step.record);
    ROCO(RouteAttributes_setLifetime)(attributes, 1, &step.record);
    ROCO(RouteConstraints_setBoolConstraint)
    (ROCO(RouteAttributes_getConstraints)(attributes), "inversionNeeded", false, &step.record);
    EXPECT_EQ(step.record.code, 0);
    const std::uint32_t route = ROCO(calculateRoute)(session, source, destination, attributes, &st.record);
    ROCO(RouteAttributes_destroy)(attributes);
    return route;
}

TEST(RocoSim, ImpossibleRoutesAreRefusedWithTheirCodeAndNamedTerminalsAndOnlyMadeOnesAreListed) {
    setenv("ZRROCOAPI_SIM_DEVICES", "Dev1, Dev2,Dev3", 1);
    setenv("ZRROCOAPI_SIM_UNIDENTIFIED", "Dev3", 1);
    Status opened;
    const std::uint32_t session = ROCO(createImmediateSession)(&opened.record);
    const struct {
        const char* source;
        const char* destination;
        std::int32_t code;
    } refusals[] = {
        {"/Dev1/NoSuchTerminal", "/Dev1/PXI_Trig0", kSourceInvalid},
        {"/Dev1/ClkOut", "/Dev1/PFI0", kSourceCannotDrive},
        {"/Dev1/PFI0", "/Dev1/PXI_Trig8", kDestinationInvalid},
        {"/Dev1/PFI0", "/Dev1/pfi0", kDestinationInvalid},
        {"/Dev1/PFI0", "/Dev9/PFI1", kDeviceNotFound},
        {"/Dev3/PXI_Trig0", "/Dev3/PFI0", kSourceNeedsChassis},
        {"/Dev3/PFI0", "/Dev3/PXI_Star16", kDestinationNeedsChassis},
        {"/Dev1/PFI0", "/Dev2/PFI0", kAcrossDevices},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.source) + " -> " + refusal.destination);
        Status st;
        EXPECT_EQ(connect(session, refusal.source, refusal.destination, st), 0u);
        EXPECT_EQ(st.record.code, refusal.code);
        EXPECT_EQ(st.member("func"), "zrrocoapi_calculateRoute");
        EXPECT_EQ(st.member("source"), refusal.source);
        EXPECT_EQ(st.member("destination"), refusal.destination);
    }
    // The routes of every device, which the driver's tests read to see that none was left.
    char* routes = ROCO(sim_routes)(nullptr);
    EXPECT_STREQ(routes, "[]") << "no refused route was made";
    ROCO(destroyString)(routes);
    Status made;
    EXPECT_NE(connect(session, "/Dev1/PFI0", "/Dev1/PXI_Trig1", made), 0u);
    routes = ROCO(sim_routes)("dev1");
    EXPECT_NE(std::string(routes).find(R"("destination":"/Dev1/PXI_Trig1")"), std::string::npos) << routes;
    ROCO(destroyString)(routes);
}

}  // namespace
