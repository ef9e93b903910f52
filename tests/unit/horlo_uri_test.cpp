// Time-service resource names. (Names refused here are refused through tiktal_init as well, in
// tests/timeservice; these are the shapes the C interface cannot tell apart.)
#include <gtest/gtest.h>

#include "client/horlo_uri.h"
#include "errors/zrerr.h"

namespace {

using horloUtils::HorloUri;

TEST(HorloUri, SplitsHostAndDeviceKeepsTheirCaseAndRefusesOtherShapes) {
    const HorloUri uri("SYNC://Target-7:8080/Sync_1");
    EXPECT_EQ(uri.getHost(), "Target-7:8080");
    EXPECT_EQ(uri.getDeviceName(), "Sync_1");
    EXPECT_EQ(HorloUri("Sync://h/d:1").getDeviceName(), "d:1");
    for (const char* name : {"sync://[::1]:80/d", "sync://h\xC3\xA9te/d"}) EXPECT_TRUE(horloUtils::isHorloUri(name)) << name;
    for (const char* name : {"", "://h/d", "http://h/d", "syncx://h/d", "sync://@h/d", "sync://h\x7F/d", "sync://h\xFF/d"}) {
        EXPECT_FALSE(horloUtils::isHorloUri(name)) << name;
        try {
            HorloUri refused(name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const zrerr::Exception& e) {
            EXPECT_EQ(e.code(), tiktalerr_invalidResourceNameFormat);
            EXPECT_NE(std::string(e.what()).find("\"func\":\"horloUtils::HorloUri::HorloUri\""), std::string::npos);
        }
    }
}

}  // namespace
