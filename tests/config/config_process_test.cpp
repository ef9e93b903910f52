// Several processes on one configuration file at once: they build the device list over and over
// while modules appear and disappear in the simulated machine and another process is killed in the
// middle of its writes. After every step the file is whole JSON, no update is lost (no device), and
// no alias ever changes or is given twice.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/device_list.h"
#include "config/loader.h"
#include "config/lockable_file.h"
#include "config_test_support.h"
#include "machine_command.h"

namespace {

using namespace std::chrono_literals;
using configtest::exitStatusOf;
using configtest::startProcess;
using configtest::Strings;
using zrjsonconfig::LockableFile;

// Rewrites the configuration file with the text it holds, over and over, until it is killed.
[[noreturn]] void rewriteForever() {
    LockableFile file(zrjsonconfig::configFilePath(), false);
    for (;;) {
        file.lock();
        file.write(file.read());
        file.unlock();
    }
}

class DeviceListProcesses : public ::testing::Test {
protected:
    // Reads the file as it is now, without its lock (it is only ever replaced whole), and checks it
    // against everything seen before.
    void checkFile(const std::string& when) {
        const std::string path = _root.configPath();
        const std::string text = configtest::readText(path);
        zrjsonconfig::LoadedConfiguration loaded;
        ASSERT_NO_THROW(loaded = zrjsonconfig::parseConfiguration(text, path))
            << when << ": " << text.size() << " bytes";
        zrjsonconfig::AliasesInUse aliases;
        for (const auto& [token, entry] : loaded.data.entries()) {
            const cJSON* alias = cJSON_GetObjectItem(entry->configured(), "alias");
            ASSERT_TRUE(cJSON_IsString(alias)) << when << ": " << token;
            const auto [seen, isNew] = _aliases.emplace(token, alias->valuestring);
            EXPECT_EQ(seen->second, alias->valuestring) << when << ": the alias of " << token << " changed";
            EXPECT_FALSE(aliases.contains(alias->valuestring)) << when << ": " << alias->valuestring << " twice";
            aliases.add(alias->valuestring);
        }
        for (const auto& [token, alias] : _aliases)
            EXPECT_NE(loaded.data.find(token), nullptr) << when << ": " << token << " (" << alias << ") was lost";
    }

    configtest::Sysroot _root;
    std::map<std::string, std::string> _aliases;  // every token ever seen, with its alias
};

TEST_F(DeviceListProcesses, ModulesComeAndGoWhileProcessesLoadAndOneIsKilledWriting) {
    const std::string root = _root.root();
    tiktaltest::runMachineCommand(
        "create " + root + R"( '{"chassis":[{"number":1,"slots":{"2":{},"4":{}}},{"number":3,"slots":{"5":{}}}]}')");
    // A device whose 2 MiB make every write of the file a long one.
    configtest::writeText(_root.configPath(),
                          R"({"version":1,"devices":{"PCI:padding":{"alias":"Padding","padding":")" +
                              std::string(2 << 20, 'p') + R"("}}})");
    const std::string stop = root + "/stop";
    std::vector<pid_t> loaders;  // killed with this process if the test ends early
    for (int n = 0; n < 3; ++n)
        loaders.push_back(startProcess([stop] {
            while (!std::filesystem::exists(stop)) tiktalsae::loadDeviceList();
        }));

    // Modules appear in new slots and in the slots of removed ones, and disappear.
    for (const char* change : {"add 1 6", "remove tiktal0", "add 3 7", "remove tiktal2", "add 1 2", "add 3 9",
                               "remove tiktal3", "add 3 5"}) {
        std::this_thread::sleep_for(150ms);
        checkFile(std::string("before ") + change);
        const std::string words = change;
        tiktaltest::runMachineCommand(words.substr(0, words.find(' ')) + " " + root + words.substr(words.find(' ')));
    }

    // Another process rewrites the file over and over. It is killed as soon as its new file appears
    // beside the configuration, that is, in the middle of a write; the others go on loading.
    bool killedWhileWriting = false;
    for (int kill = 0; kill < 5 && !killedWhileWriting; ++kill) {
        const pid_t victim = startProcess(rewriteForever);
        // Looked for every millisecond, not in a busy loop, which would take the loaders' time.
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (configtest::namesIn(_root.dataDirectory()).size() < 2 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        ::kill(victim, SIGKILL);
        EXPECT_EQ(exitStatusOf(victim), 128 + SIGKILL);
        killedWhileWriting = configtest::namesIn(_root.dataDirectory()).size() > 1;
        checkFile("after kill " + std::to_string(kill));
    }
    EXPECT_TRUE(killedWhileWriting);

    configtest::writeText(stop, "");
    for (const pid_t loader : loaders) EXPECT_EQ(exitStatusOf(loader), 0) << "a loader failed (its message is above)";
    checkFile("at the end");

    // Every module ever seen is in the list; those in the machine now are present.
    tiktaltest::runMachineCommand("add " + root + " 1 8");
    const zrjsonconfig::ConfigurationData data = tiktalsae::loadDeviceList();
    checkFile("after the last load");
    EXPECT_EQ(data.entries().size(), 1u + 7u) << "the padding device and the modules of seven slots";
    EXPECT_EQ(configtest::namesIn(_root.dataDirectory()), Strings{"tiktal.config"})
        << "the last writer removed what the killed ones left";
}

}  // namespace
