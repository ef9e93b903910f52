// The configuration's data and the rules for reading the file's text, on real files in a
// temporary simulated machine: the version cases, missing, empty and malformed files, devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/configuration_data.h"
#include "config/loader.h"
#include "config/lockable_file.h"
#include "config_test_support.h"
#include "json/zrjsonlh.h"

namespace {

using configtest::Details;
using configtest::failureOf;
using zrjsonconfig::ConfigurationData;
using zrjsonconfig::JsonTree;
using zrjsonconfig::LoadedConfiguration;
using Strings = std::vector<std::string>;

constexpr char kFresh[] = R"({"version":1,"oldest_compatible_version":1,"devices":{}})";

JsonTree parsed(const char* text) { return JsonTree(zrjsonlh::parse(text)); }
JsonTree none() { return zrjsonconfig::newObject(); }
std::string printed(const cJSON* item) { return zrjsonlh::printUnformatted(item); }

// The member names of "devices" in the file form: the order the file will hold them in.
Strings tokensInFileOrder(const ConfigurationData& data) {
    Strings tokens;
    const JsonTree json = data.configuredJson();
    for (const cJSON* device = cJSON_GetObjectItem(json.get(), "devices")->child; device; device = device->next)
        tokens.push_back(device->string);
    return tokens;
}

TEST(ConfigurationData, TokensAreOrderedByteWiseAndDevicesKeepTheOrderAdded) {
    ConfigurationData data;
    EXPECT_EQ(printed(data.configuredJson().get()), kFresh);
    // The file form is indented text that reads back as the same JSON.
    EXPECT_TRUE(cJSON_Compare(parsed(data.configuredText().c_str()).get(), data.configuredJson().get(), true));
    EXPECT_NE(data.configuredText().find('\n'), std::string::npos);

    data.add("b", parsed(R"({"alias":"Dev2"})"), parsed(R"({"is_present":true})"));
    data.add("a", parsed(R"({"alias":"Dev1"})"), none());
    data.add("B", none(), none());
    data.add("\xc3\xa9", none(), none());  // é sorts after ASCII
    Strings mapOrder;
    for (const auto& [token, entry] : data.entries()) mapOrder.push_back(token);
    EXPECT_EQ(mapOrder, (Strings{"B", "a", "b", "\xc3\xa9"}));
    EXPECT_EQ(tokensInFileOrder(data), (Strings{"b", "a", "B", "\xc3\xa9"}));
    EXPECT_EQ(data.find("A"), nullptr);  // tokens are case-sensitive
    EXPECT_EQ(printed(data.providedJson().get()), R"({"b":{"is_present":true},"a":{},"B":{},"é":{}})");

    // A removed device that comes back goes to the end of the file's order.
    data.remove("b");
    EXPECT_EQ(data.find("b"), nullptr);
    data.add("b", none(), none());
    EXPECT_EQ(tokensInFileOrder(data), (Strings{"a", "B", "\xc3\xa9", "b"}));
}

TEST(ConfigurationData, AddAndRemoveFailuresLeaveTheDataAsItWas) {
    ConfigurationData data;
    data.add("tok", parsed(R"({"alias":"first"})"), none());

    const Details duplicate = failureOf([&] { data.add("tok", parsed(R"({"alias":"second"})"), none()); });
    EXPECT_EQ(duplicate.code, -52013);
    EXPECT_EQ(duplicate.constant, "zrapalerr_objectNameCollision");
    EXPECT_EQ(duplicate.translator, "vllator_tiktal");
    EXPECT_EQ(duplicate.records, (Strings{"kUsageTypeToken=tok"}));

    const Details missing = failureOf([&] { data.remove("TOK"); });
    EXPECT_EQ(missing.code, static_cast<std::int32_t>(0xBFFA917F));
    EXPECT_EQ(missing.constant, "zrvll::kErrorDeviceEntryNotFound");
    EXPECT_EQ(missing.records, (Strings{"kUsageTypeToken=TOK"}));

    EXPECT_EQ(failureOf([&] { data.add("other", parsed("[]"), none()); }).code, -52004);
    EXPECT_EQ(failureOf([&] { data.add("other", none(), JsonTree()); }).code, -52004);
    EXPECT_EQ(printed(data.configuredJson().get()),
              R"({"version":1,"oldest_compatible_version":1,"devices":{"tok":{"alias":"first"}}})");
    EXPECT_EQ(printed(data.providedJson().get()), R"({"tok":{}})");
}

TEST(ConfigurationData, EntriesAreSharedButCopiesShareNothing) {
    ConfigurationData data;
    data.add("t", parsed(R"({"alias":"Dev1"})"), none());
    // What a provider writes into an entry it was given is the data's.
    const std::shared_ptr<zrjsonconfig::DeviceEntry> entry = data.find("t");
    cJSON_AddStringToObject(entry->configured(), "serial_number", "1A2B");

    ConfigurationData copy = data;
    ConfigurationData assigned;
    assigned.add("old", none(), none());
    assigned = data;
    for (ConfigurationData* other : {&copy, &assigned}) {
        ASSERT_NE(other->find("t"), nullptr);
        EXPECT_NE(other->find("t"), entry);
        EXPECT_EQ(other->find("old"), nullptr);
        cJSON_AddBoolToObject(other->find("t")->configured(), "simulated", true);
        cJSON_AddBoolToObject(other->find("t")->provided(), "is_present", true);
        other->add("u", none(), none());
    }
    EXPECT_EQ(printed(data.configuredJson().get()),
              R"({"version":1,"oldest_compatible_version":1,"devices":{"t":{"alias":"Dev1","serial_number":"1A2B"}}})");
    EXPECT_EQ(printed(data.providedJson().get()), R"({"t":{}})");
    EXPECT_EQ(printed(copy.find("t")->configured()), R"({"alias":"Dev1","serial_number":"1A2B","simulated":true})");
    EXPECT_EQ(tokensInFileOrder(copy), (Strings{"t", "u"}));
}

TEST(ConfigurationData, AliasesInUseFollowAddAndRemoveIgnoringCase) {
    ConfigurationData data;
    data.add("a", parsed(R"({"ALIAS":"PXI1Slot2"})"), none());  // the name in any ASCII case
    data.add("b", parsed(R"({"alias":"Horloge\u00c9"})"), none());
    data.add("c", parsed(R"({"alias":"horlogeé"})"), none());  // the same alias, twice
    data.add("d", parsed(R"({"alias":5,"aliases":"Sync1"})"), none());
    data.add("e", parsed(R"({"alias":null})"), none());
    EXPECT_EQ(data.aliasesInUse().size(), 3u);
    EXPECT_TRUE(data.aliasesInUse().contains("pxi1slot2"));
    EXPECT_TRUE(data.aliasesInUse().contains("HORLOGEÉ"));
    EXPECT_FALSE(data.aliasesInUse().contains("Sync1"));
    EXPECT_FALSE(data.aliasesInUse().contains("5"));

    data.remove("b");
    EXPECT_TRUE(data.aliasesInUse().contains("horlogeé")) << "the other device still uses it";
    const ConfigurationData copy = data;
    data.remove("c");
    data.remove("a");
    EXPECT_FALSE(data.aliasesInUse().contains("Horlogeé"));
    EXPECT_FALSE(data.aliasesInUse().contains("PXI1Slot2"));
    EXPECT_TRUE(copy.aliasesInUse().contains("Horlogeé") && copy.aliasesInUse().contains("PXI1Slot2"));

    // Malformed UTF-8 equals only the same bytes.
    const zrjsonconfig::AliasesInUse raw{"Dev\xC3", "\xC0\xB1"};
    EXPECT_TRUE(raw.contains("Dev\xC3"));
    EXPECT_FALSE(raw.contains("dev\xC3"));
    EXPECT_FALSE(raw.contains("1")) << "an overlong form is not the character";
}

// Reading the configuration file as the session factory does: open, lock, read, parse.
class ConfigurationFile : public ::testing::Test {
protected:
    LoadedConfiguration load(bool create = false) {
        zrjsonconfig::LockableFile file(zrjsonconfig::configFilePath(), create);
        file.lock();
        LoadedConfiguration loaded = zrjsonconfig::parseConfiguration(file.read(), file.path());
        file.unlock();
        return loaded;
    }
    LoadedConfiguration loadText(const std::string& text) {
        configtest::writeText(_machine.configPath(), text);
        return load();
    }

    configtest::Sysroot _machine;
};

TEST_F(ConfigurationFile, MissingEmptyAndWellFormedFilesLoad) {
    const LoadedConfiguration created = load(true);  // creates the folders and the file
    EXPECT_EQ(configtest::readText(_machine.configPath()), "");
    EXPECT_EQ(created.snapshot, nullptr);
    EXPECT_EQ(printed(created.data.configuredJson().get()), kFresh);
    EXPECT_EQ(loadText("").snapshot, nullptr);
    // White space around the object is fine, and so is a backslash followed by "u0000".
    EXPECT_NE(loadText(" \r\n{\"version\":1}\n\t ").snapshot, nullptr);
    EXPECT_EQ(tokensInFileOrder(loadText(R"({"version":1,"devices":{"C:\\u0000":{}}})").data), Strings{"C:\\u0000"});

    // Whatever the file's versions, the data is written back as version 1.
    for (const char* text : {R"({"version":1,"oldest_compatible_version":0})", R"({"version":2,"oldest_compatible_version":1})",
                             R"({"version":7,"oldest_compatible_version":1.0})"}) {
        const LoadedConfiguration loaded = loadText(text);
        ASSERT_NE(loaded.snapshot, nullptr) << text;
        EXPECT_TRUE(cJSON_Compare(loaded.snapshot.get(), parsed(text).get(), true)) << text;
        EXPECT_EQ(printed(loaded.data.configuredJson().get()), kFresh) << text;
    }

    // Devices keep their members and the file's order; the snapshot keeps what the data drops.
    const LoadedConfiguration loaded = loadText(R"({"version": 2, "oldest_compatible_version": 1, "comment": "x",
        "devices": {"PCI\\B": {"alias": "Dev2", "custom": [1, {"x": null}]}, "PCI\\A": {"simulated": true}, "pci\\a": {}}})");
    EXPECT_EQ(printed(loaded.data.configuredJson().get()),
              R"({"version":1,"oldest_compatible_version":1,"devices":{)"
              R"("PCI\\B":{"alias":"Dev2","custom":[1,{"x":null}]},"PCI\\A":{"simulated":true},"pci\\a":{}}})");
    EXPECT_EQ(printed(loaded.data.providedJson().get()), R"({"PCI\\B":{},"PCI\\A":{},"pci\\a":{}})");
    EXPECT_NE(cJSON_GetObjectItem(loaded.snapshot.get(), "comment"), nullptr);
}

TEST_F(ConfigurationFile, AFileThatBreaksARuleFailsNamingTheFileAndIsLeftAlone) {
    const std::string file = "kUsageTypeFilePath=" + _machine.configPath();
    const auto comment = [&](const std::string& text) { return Strings{file, "# " + text}; };
    const auto versions = [&](const char* fileVersion) {
        return Strings{std::string("kUsageTypeFileVersion=") + fileVersion, "kUsageTypeSupportedVersion=1",
                       "kUsageTypeOldestCompatibleVersion=1", file};
    };
    const std::int32_t invalid = -52005, mismatch = -52004, tooNewForFile = static_cast<std::int32_t>(0xBFFA917E),
                       tooNewForSoftware = static_cast<std::int32_t>(0xBFFA917D);
    const char *json = "jsonErrorsInvalidJSON", *notAnObject = "jsonErrorsNotAnObject", *type = "jsonErrorsTypeMismatch",
               *softwareTooNew = "zrvll::kErrorSoftwareTooNewForFile", *fileTooNew = "zrvll::kErrorFileTooNewForSoftware";
    const std::string escapedNul = "A string holds the escape \\u0000 (NUL), which would end it there";
    const std::string range = "\"version\" is not a whole number from 0 to 4294967295";
    const struct {
        std::string text;
        std::int32_t code;
        const char* constant;
        Strings records;
    } cases[] = {
        {" \n\t", invalid, json, comment("The file is not JSON")},
        {R"({"version":1,"devices":{})", invalid, json, comment("The file is not JSON")},
        {std::string(100000, '[') + std::string(100000, ']'), invalid, json, comment("The file is not JSON")},
        {R"({"version":1} {"version":1})", invalid, json, comment("The file holds more after its JSON value")},
        {std::string(R"({"version":1})") + '\0', invalid, json, comment("The file holds a NUL byte")},
        {std::string(R"({"devices":{"a)") + '\0' + R"(b":{}}})", invalid, json, comment("The file holds a NUL byte")},
        {"{\"version\":1,\"devices\":{\"\xff\":{}}}", invalid, json, comment("The file is not valid UTF-8")},
        {"{\"version\":1,\"devices\":{\"\xed\xa0\x80\":{}}}", invalid, json, comment("The file is not valid UTF-8")},
        {R"({"version":1e400})", invalid, json, comment("A number is beyond the range of a double")},
        {R"({"version":1,"devices":{"X\u0000Y":{}}})", invalid, json, comment(escapedNul)},
        {R"({"version":1,"devices":{"t":{"alias":"Dev\\\u0000One"}}})", invalid, json, comment(escapedNul)},
        {"[1]", mismatch, notAnObject, comment("The file is not a JSON object")},
        {"\"version\"", mismatch, notAnObject, comment("The file is not a JSON object")},
        {R"({"version":0})", tooNewForFile, softwareTooNew, versions("0")},
        {R"({"version":0,"oldest_compatible_version":0})", tooNewForFile, softwareTooNew, versions("0")},
        {R"({"version":2})", tooNewForSoftware, fileTooNew, versions("2")},
        {R"({"version":1,"oldest_compatible_version":2})", tooNewForSoftware, fileTooNew, versions("1")},
        {R"({"version":4294967295})", tooNewForSoftware, fileTooNew, versions("4294967295")},
        {R"({"devices":{}})", -52006, "jsonErrorsObjectItemNotFound", comment("No member \"version\"")},
        {R"({"version":"1"})", mismatch, type, comment("\"version\" is not a number")},
        {R"({"version":null})", mismatch, type, comment("\"version\" is not a number")},
        {R"({"version":-1})", mismatch, type, comment(range)},
        {R"({"version":4294967296})", mismatch, type, comment(range)},
        {R"({"version":1.5})", mismatch, type, comment(range)},
        {R"({"version":1,"oldest_compatible_version":"1"})", mismatch, type,
         comment("\"oldest_compatible_version\" is not a number")},
        {R"({"version":1,"oldest_compatible_version":-0.5})", mismatch, type,
         comment("\"oldest_compatible_version\" is not a whole number from 0 to 4294967295")},
        {R"({"version":1,"devices":[]})", mismatch, notAnObject, comment("\"devices\" is not an object")},
        {R"({"version":1,"devices":null})", mismatch, notAnObject, comment("\"devices\" is not an object")},
        {R"({"version":1,"devices":{"a":{},"b":5}})", mismatch, notAnObject,
         {"kUsageTypeToken=b", file, "# A device is not an object"}},
        {R"({"version":1,"devices":{"a":{},"b":{},"a":{"alias":"Dev1"}}})", -52013, "zrapalerr_objectNameCollision",
         {"kUsageTypeToken=a", file}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        configtest::writeText(_machine.configPath(), c.text);
        const Details details = failureOf([&] { load(); });
        EXPECT_EQ(details.code, c.code);
        EXPECT_EQ(details.constant, c.constant);
        EXPECT_EQ(details.records, c.records);
        EXPECT_EQ(configtest::readText(_machine.configPath()), c.text);
    }
}

}  // namespace
