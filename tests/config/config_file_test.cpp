// The configuration file on real files: where it lies, opening and creating it, reading it within
// its size limit, replacing it atomically (through links, keeping owner and mode, or in place
// where the folder may not change), its whole-file lock, and the failures with their details.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/lockable_file.h"
#include "config_test_support.h"

namespace {

using configtest::Details;
using configtest::failureOf;
using zrjsonconfig::LockableFile;
using Strings = std::vector<std::string>;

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

TEST(ConfigFile, LiesInTheDataDirectoryOfTheSimulatedMachine) {
    configtest::Sysroot machine;
    EXPECT_EQ(zrjsonconfig::configFilePath(), machine.root() + "/var/lib/Korvane/tiktal/tiktal.config");
    unsetenv("TIKTAL_SYSROOT");
    EXPECT_EQ(zrjsonconfig::configFilePath(), "/var/lib/Korvane/tiktal/tiktal.config");
}

TEST(ConfigFile, OpeningCreatesTheFileAndItsFoldersOnlyWhenAllowed) {
    configtest::Sysroot machine;
    const std::string path = zrjsonconfig::configFilePath();

    const Details missing = failureOf([&] { LockableFile file(path, false); });
    EXPECT_EQ(missing.code, -52006);
    EXPECT_EQ(missing.constant, "nZRAPALS100::tStatus::kResourceNotFound");
    EXPECT_EQ(missing.translator, "vllator_tiktal");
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
    EXPECT_EQ(timedOut.constant, "zrapalerr_timeout");
    EXPECT_EQ(timedOut.records, (Strings{"kUsageTypeFilePath=" + path, "# Failed to lock file",
                                                          "# Another process held a lock on the file for 0.1 s"}));
    EXPECT_EQ(timedOut.osCode, ETIMEDOUT);
    EXPECT_EQ(timedOut.osStatus, -52007);

    // A lock let go while the library waits is taken.
    std::thread letGo([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(reader);
    });
    file.lock();
    letGo.join();
    EXPECT_TRUE(lockedElsewhere(path));
    file.unlock();

    // Nor is a waiter kept out for good by a holder that lets go and takes the lock again at once.
    std::atomic<bool> stop = false;
    std::thread looping([&] {
        LockableFile other(path, false);
        while (!stop) {
            other.lock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            other.unlock();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(failureOf([&] { file.lock(std::chrono::seconds(1)); }).raised) << "kept out for 1 s";
    stop = true;
    file.unlock();
    looping.join();
}

TEST(ConfigFile, ALockerWhoseFileWasRemovedCreatesItAgainOrFails) {
    configtest::Sysroot machine;
    const std::string path = machine.configPath();
    configtest::writeText(path, "old");
    LockableFile creating(path, true);
    LockableFile notCreating(path, false);
    std::filesystem::remove(path);

    creating.lock();
    EXPECT_EQ(creating.read(), "");
    EXPECT_TRUE(lockedElsewhere(path));
    creating.unlock();

    std::filesystem::remove(path);
    const Details gone = failureOf([&] { notCreating.lock(); });
    EXPECT_EQ(gone.code, -52006);
    EXPECT_EQ(gone.records, (Strings{"kUsageTypeFilePath=" + path, "# Failed to open file"}));
}

}  // namespace
