// The configuration file on real files: where it lies, creating, reading and atomically replacing it
// (through links, keeping owner and mode, or in place), its lock and its failures; the configuration's
// data and the rules for the file's text.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/configuration_data.h"
#include "config/loader.h"
#include "config/lockable_file.h"
#include "config_test_support.h"
#include "json/zrjsonlh.h"

namespace {

using configtest::Details;
using configtest::failureOf;
using configtest::printed;
using configtest::Strings;
using zrjsonconfig::ConfigurationData;
using zrjsonconfig::JsonTree;
using zrjsonconfig::LoadedConfiguration;
using zrjsonconfig::LockableFile;

struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}
ino_t inodeOf(const std::string& path) { return statusOf(path).st_ino; }

// Whether another open of the file (in this process: open-file-description locks of one process
// exclude each other too) finds it locked.
bool lockedElsewhere(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(descriptor, 0) << path;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    const bool locked = ::fcntl(descriptor, F_OFD_SETLK, &range) != 0 && (errno == EAGAIN || errno == EACCES);
    ::close(descriptor);
    return locked;
}

TEST(ConfigFile, LiesInTheDataDirectoryAndIsCreatedWithItsFoldersOnlyWhenAllowed) {
    configtest::Sysroot machine;
    const std::string path = zrjsonconfig::configFilePath();
    EXPECT_EQ(path, machine.root() + "/var/lib/Korvane/tiktal/tiktal.config");
    unsetenv("TIKTAL_SYSROOT");
    EXPECT_EQ(zrjsonconfig::configFilePath(), "/var/lib/Korvane/tiktal/tiktal.config");
    setenv("TIKTAL_SYSROOT", machine.root().c_str(), 1);

    const Details missing = failureOf([&] { LockableFile file(path, false); });
    EXPECT_EQ(missing.code, -52006);
    EXPECT_EQ(missing.constant, "nZRAPALS100::tStatus::kResourceNotFound");
    EXPECT_EQ(missing.records, (Strings{"kUsageTypeFilePath=" + path, "# Failed to open file"}));
    EXPECT_EQ(missing.api, "open");
    EXPECT_EQ(missing.osCode, ENOENT);
    EXPECT_EQ(missing.osStatus, -52006);
    EXPECT_FALSE(std::filesystem::exists(machine.dataDirectory()));

    {
        LockableFile file(path, true);  // creates the file, empty
        file.lock();
        EXPECT_EQ(file.read(), "");
        file.write("{}");
    }
    // An existing file is opened as it is, whether creation is allowed or not.
    for (bool create : {false, true}) {
        LockableFile file(path, create);
        file.lock();
        EXPECT_EQ(file.read(), "{}");
        file.unlock();
    }
}

TEST(ConfigFile, WhatStandsAtThePathFailsToOpen) {
    configtest::Sysroot machine;
    std::filesystem::create_directories(machine.dataDirectory());
    const std::string path = machine.configPath(), elsewhere = machine.root() + "/elsewhere";
    const struct {
        std::function<void()> make;
        int osCode;
        std::string wrong;
    } cases[] = {
        {[&] { std::filesystem::create_directories(path); }, EISDIR, "The path is a folder"},
        {[&] { std::filesystem::create_symlink(path, path); }, ELOOP,
         "The path leads through too many levels of links (a loop of links)"},
        {[&] { std::filesystem::create_symlink(elsewhere + "/tiktal.config", path); }, ENOENT,
         "The path is a dangling link to " + elsewhere + "/tiktal.config"},
        {[&] { ::mkfifo(path.c_str(), 0666); }, EINVAL, "The path is not a regular file"},
    };
    for (const auto& entry : cases) {
        std::filesystem::remove(path);
        entry.make();
        const Details failed = failureOf([&] { LockableFile file(path, true); });
        EXPECT_EQ(failed.code, -52006) << entry.wrong;
        EXPECT_EQ(failed.records, (Strings{"kUsageTypeFilePath=" + path, "# Failed to open file", "# " + entry.wrong}));
        EXPECT_EQ(failed.osCode, entry.osCode) << entry.wrong;
    }
    // A dangling link into a folder that exists: the file is made where the link points.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(elsewhere + "/tiktal.config", path);
    std::filesystem::create_directories(elsewhere);
    {
        LockableFile file(path, true);
        file.lock();
        file.write("{}");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(configtest::readText(elsewhere + "/tiktal.config"), "{}");
}

TEST(ConfigFile, ReadsAndWritesFilesUpToTheLimitAndRefusesLargerOnes) {
    configtest::Sysroot machine;
    const std::string path = machine.configPath();
    configtest::writeText(path, "");
    LockableFile file(path, false);
    file.lock();

    ASSERT_EQ(::truncate(path.c_str(), LockableFile::kMaxSize), 0);
    EXPECT_EQ(file.read().size(), LockableFile::kMaxSize);

    ASSERT_EQ(::truncate(path.c_str(), LockableFile::kMaxSize + 1), 0);
    const Details tooLarge = failureOf([&] { file.read(); });
    EXPECT_EQ(tooLarge.code, -52012);
    EXPECT_EQ(tooLarge.constant, "nZRAPALS100::tStatus::kEndOfData");
    EXPECT_EQ(tooLarge.records,
              (Strings{"kUsageTypeFilePath=" + path, "# Failed to read file", "# The file is larger than 16 MiB"}));
    EXPECT_EQ(tooLarge.osCode, EFBIG);

    // Every file written is one that can be read back; a larger text leaves the file as it was.
    file.write(std::string(LockableFile::kMaxSize, ' '));
    const Details notWritten = failureOf([&] { file.write(std::string(LockableFile::kMaxSize + 1, ' ')); });
    EXPECT_EQ(notWritten.code, -52012);
    EXPECT_EQ(notWritten.records,
              (Strings{"kUsageTypeFilePath=" + path, "# Failed to write file",
                       "# The new text of 16777217 bytes is larger than 16 MiB, which no process reads"}));
    EXPECT_EQ(notWritten.osCode, EFBIG);
    EXPECT_EQ(file.read().size(), LockableFile::kMaxSize);
    file.unlock();
}

TEST(ConfigFile, WriteReplacesTheFileWholeAndKeepsItLocked) {
    configtest::Sysroot machine;
    const std::string path = machine.configPath();
    configtest::writeText(path, std::string(100000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ino_t before = inodeOf(path);

    LockableFile file(path, false);
    file.lock();
    EXPECT_TRUE(lockedElsewhere(path));
    file.write("short");
    // A new file took the old one's place: nothing of the longer old text remains after the new.
    EXPECT_NE(inodeOf(path), before);
    EXPECT_EQ(configtest::readText(path), "short");
    EXPECT_EQ(file.read(), "short");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
    EXPECT_EQ(configtest::namesIn(machine.dataDirectory()), (Strings{"tiktal.config"}));
    // The lock moved along to the new file, and stays through further writes until unlock.
    EXPECT_TRUE(lockedElsewhere(path));
    file.write("");
    EXPECT_TRUE(lockedElsewhere(path));
    file.unlock();
    EXPECT_FALSE(lockedElsewhere(path));
    // Written without the lock, the new file is not locked either.
    file.write("unlocked");
    EXPECT_FALSE(lockedElsewhere(path));
    EXPECT_EQ(configtest::readText(path), "unlocked");
}

TEST(ConfigFile, WriteThroughLinksReplacesTheFileAtTheirEndAndAWaiterLocksTheNewOne) {
    configtest::Sysroot machine;
    const std::string path = machine.configPath(), middle = machine.root() + "/etc/tiktal",
                      target = machine.root() + "/etc/real/tiktal.json";
    configtest::writeText(target, "old");
    configtest::writeText(machine.root() + "/etc/real/.tiktal.json.Ab12Cd", "left by a killed writer");
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::filesystem::create_directories(machine.dataDirectory());
    std::filesystem::create_symlink(middle, path);
    std::filesystem::create_symlink("real/tiktal.json", middle);
    LockableFile waiting(path, false);  // opened before the file is replaced

    LockableFile file(path, false);
    file.lock();
    // The lock guards the file at the end of the links: a locker that waited on the old file locks
    // the new one. Two replacements under one lock: a waiter that took the lock of the file in
    // between would read "new" while this one still holds the lock of "newer".
    std::string seen;
    std::thread waiter([&] {
        waiting.lock();
        seen = waiting.read();
        waiting.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most likely blocked in lock() by now
    file.write("new");
    file.write("newer");
    EXPECT_TRUE(std::filesystem::is_symlink(path) && std::filesystem::is_symlink(middle));
    EXPECT_EQ(configtest::readText(target), "newer");
    EXPECT_EQ(configtest::namesIn(machine.root() + "/etc/real"), (Strings{"tiktal.json"}));
    const struct stat status = statusOf(target);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(lockedElsewhere(path));
    file.unlock();
    waiter.join();
    EXPECT_EQ(seen, "newer");
}

TEST(ConfigFile, AWriterThatMayNotChangeTheFolderRewritesTheFileInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become the user nobody";
    configtest::Sysroot machine;
    ASSERT_EQ(::chmod(machine.root().c_str(), 0755), 0);  // made 0700: nobody could not reach the file
    // A root folder that only root may change, and one where everyone may make files but not
    // replace another user's.
    for (const mode_t folderMode : {0755, 01777}) {
        const std::string folder = machine.root() + "/" + std::to_string(folderMode), path = folder + "/tiktal.config";
        configtest::writeText(path, std::string(100, 'x'));
        ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        const ino_t before = inodeOf(path);
        const pid_t writer = configtest::startProcess([&] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            LockableFile file(path, false);
            file.lock();
            file.write("new");
            file.unlock();
        });
        EXPECT_EQ(configtest::exitStatusOf(writer), 0) << folderMode;
        LockableFile file(path, false);
        file.lock();
        EXPECT_EQ(file.read(), "new") << folderMode;
        file.unlock();
        EXPECT_EQ(inodeOf(path), before);
        EXPECT_EQ(configtest::namesIn(folder), (Strings{"tiktal.config"}));
    }
}

TEST(ConfigFile, LockWaitsForAnotherLockOnlyUpToItsLimit) {
    configtest::Sysroot machine;
    const std::string path = machine.configPath();
    configtest::writeText(path, "");
    // A read lock that any user who may read the file can take.
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock range {};
    range.l_type = F_RDLCK;
    ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &range), 0);

    LockableFile file(path, false);
    const Details timedOut = failureOf([&] { file.lock(std::chrono::milliseconds(100)); });
    EXPECT_EQ(timedOut.code, -52007);
    EXPECT_EQ(timedOut.records, (Strings{"kUsageTypeFilePath=" + path, "# Failed to lock file",
                                         "# Another process held a lock on the file for 0.1 s"}));
    EXPECT_EQ(timedOut.osCode, ETIMEDOUT);
    ::close(reader);
}

// ---- the data and the rules for the text ----
constexpr char kFresh[] = R"({"version":1,"oldest_compatible_version":1,"devices":{}})";

JsonTree parsed(const char* text) { return JsonTree(zrjsonlh::parse(text)); }
JsonTree none() { return zrjsonconfig::newObject(); }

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

    // A removed device that comes back goes to the end of the file's order; a copy shares nothing.
    const ConfigurationData copy = data;
    data.remove("b");
    EXPECT_EQ(data.find("b"), nullptr);
    data.add("b", none(), none());
    EXPECT_EQ(tokensInFileOrder(data), (Strings{"a", "B", "\xc3\xa9", "b"}));
    EXPECT_EQ(tokensInFileOrder(copy), (Strings{"b", "a", "B", "\xc3\xa9"}));

    const Details missing = failureOf([&] { data.remove("TOK"); });
    EXPECT_EQ(missing.code, static_cast<std::int32_t>(0xBFFA917F));
    EXPECT_EQ(missing.records, (Strings{"kUsageTypeToken=TOK"}));
    EXPECT_EQ(failureOf([&] { data.add("other", parsed("[]"), none()); }).code, -52004);
    EXPECT_EQ(tokensInFileOrder(data), (Strings{"a", "B", "\xc3\xa9", "b"}));
}

// Reading the configuration file as the session factory does: open, lock, read, parse.
class ConfigurationFile : public ::testing::Test {
protected:
    LoadedConfiguration load(bool create = false) {
        LockableFile file(zrjsonconfig::configFilePath(), create);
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

    // A version above 1 that 1 can read (a whole number written as 1.0) is written back as version
    // 1.
    const LoadedConfiguration seven = loadText(R"({"version":7,"oldest_compatible_version":1.0})");
    EXPECT_NE(seven.snapshot, nullptr);
    EXPECT_EQ(printed(seven.data.configuredJson().get()), kFresh);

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
    const char *json = "jsonErrorsInvalidJSON", *notAnObject = "jsonErrorsNotAnObject",
               *type = "jsonErrorsTypeMismatch", *softwareTooNew = "zrvll::kErrorSoftwareTooNewForFile",
               *fileTooNew = "zrvll::kErrorFileTooNewForSoftware";
    const std::string escapedNul = "A string holds the escape \\u0000 (NUL), which would end it there";
    const std::string range = "\"version\" is not a whole number from 0 to 4294967295";
    const struct {
        std::string text;
        std::int32_t code;
        const char* constant;
        Strings records;
    } cases[] = {
        {" \n\t", invalid, json, comment("The file is not JSON")},
        {std::string(100000, '[') + std::string(100000, ']'), invalid, json, comment("The file is not JSON")},
        {R"({"version":1} {"version":1})", invalid, json, comment("The file holds more after its JSON value")},
        {std::string(R"({"devices":{"a)") + '\0' + R"(b":{}}})", invalid, json, comment("The file holds a NUL byte")},
        {"{\"version\":1,\"devices\":{\"\xff\":{}}}", invalid, json, comment("The file is not valid UTF-8")},
        {"{\"version\":1,\"devices\":{\"\xed\xa0\x80\":{}}}", invalid, json, comment("The file is not valid UTF-8")},
        {R"({"version":1e400})", invalid, json, comment("A number is beyond the range of a double")},
        {R"({"version":1,"devices":{"t":{"alias":"Dev\\\u0000One"}}})", invalid, json, comment(escapedNul)},
        {"[1]", mismatch, notAnObject, comment("The file is not a JSON object")},
        {R"({"version":0})", tooNewForFile, softwareTooNew, versions("0")},
        {R"({"version":2})", tooNewForSoftware, fileTooNew, versions("2")},
        {R"({"version":1,"oldest_compatible_version":2})", tooNewForSoftware, fileTooNew, versions("1")},
        {R"({"version":4294967295})", tooNewForSoftware, fileTooNew, versions("4294967295")},
        {R"({"devices":{}})", -52006, "jsonErrorsObjectItemNotFound", comment("No member \"version\"")},
        {R"({"version":"1"})", mismatch, type, comment("\"version\" is not a number")},
        {R"({"version":-1})", mismatch, type, comment(range)},
        {R"({"version":4294967296})", mismatch, type, comment(range)},
        {R"({"version":1.5})", mismatch, type, comment(range)},
        {R"({"version":1,"oldest_compatible_version":-0.5})", mismatch, type,
         comment("\"oldest_compatible_version\" is not a whole number from 0 to 4294967295")},
        {R"({"version":1,"devices":[]})", mismatch, notAnObject, comment("\"devices\" is not an object")},
        {R"({"version":1,"devices":{"a":{},"b":5}})",
         mismatch,
         notAnObject,
         {"kUsageTypeToken=b", file, "# A device is not an object"}},
        {R"({"version":1,"devices":{"a":{},"b":{},"a":{"alias":"Dev1"}}})",
         -52013,
         "zrapalerr_objectNameCollision",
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
