// What the configuration tests share: a temporary simulated machine, plain files, the details of a
// failure in a form tests can compare, forked children, and a fake discovered device.
#pragma once

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "config/device_iterator.h"
#include "errors/zrerr.h"
#include "json/zrjsonlh.h"

namespace configtest {

// Writes `text` as the whole file, creating the folders on the way.
inline void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string printed(const cJSON* item) { return zrjsonlh::printUnformatted(item); }

// TIKTAL_SYSROOT points at a new empty folder while this lives.
class Sysroot {
public:
    Sysroot() : _root(tiktaltest::makeTemporaryFolder("tiktal-config")) { setenv("TIKTAL_SYSROOT", _root.c_str(), 1); }
    ~Sysroot() {
        unsetenv("TIKTAL_SYSROOT");
        tiktaltest::removeFolder(_root);
    }
    Sysroot(const Sysroot&) = delete;
    Sysroot& operator=(const Sysroot&) = delete;
    const std::string& root() const { return _root; }
    std::string dataDirectory() const { return _root + "/var/lib/Korvane/tiktal"; }
    std::string configPath() const { return dataDirectory() + "/tiktal.config"; }
    // The chassis inventory that the PXI chassis query stand-in reads.
    void writeInventory(const std::string& text) const { writeText(_root + "/etc/tiktal/chassis.json", text); }

private:
    std::string _root;
};

using Strings = std::vector<std::string>;

// The names in a folder, sorted.
inline Strings namesIn(const std::string& folder) {
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A failure as tests compare it. Records read "usage=value" for a usage and "# text" for a comment,
// in their order.
struct Details {
    bool raised = false;
    std::string text;  // all of the details
    std::int32_t code = 0;
    std::string constant;
    std::vector<std::string> records;
    std::string api;  // of "internal_error", "" without one
    int osCode = 0;
    std::int32_t osStatus = 0;
};

inline Details detailsOf(const zrerr::ExceptionBase& failure) {
    Details details;
    details.raised = true;
    details.code = failure.code();
    details.text = failure.what();
    cJSON* root = cJSON_Parse(failure.what());
    EXPECT_NE(root, nullptr) << "details are not JSON: " << failure.what();
    if (!root) return details;
    auto text = [](const cJSON* item) { return cJSON_IsString(item) ? std::string(item->valuestring) : std::string(); };
    details.constant = text(cJSON_GetObjectItem(root, "error_constant"));
    const cJSON* info = cJSON_GetObjectItem(root, "translator_info");
    const cJSON* ordered = info ? cJSON_GetObjectItem(info, "ordered_data") : nullptr;
    for (const cJSON* record = ordered ? ordered->child : nullptr; record; record = record->next) {
        if (text(cJSON_GetObjectItem(record, "type")) == "comment") {
            details.records.push_back("# " + text(cJSON_GetObjectItem(record, "comment")));
            continue;
        }
        const cJSON* value = cJSON_GetObjectItem(record, "value");
        EXPECT_EQ(text(cJSON_GetObjectItem(record, "value_type")), cJSON_IsNumber(value) ? "uint32_t" : "string");
        details.records.push_back(
            text(cJSON_GetObjectItem(record, "usage")) + "=" +
            (cJSON_IsNumber(value) ? std::to_string(static_cast<std::uint64_t>(value->valuedouble)) : text(value)));
    }
    if (const cJSON* internal = cJSON_GetObjectItem(root, "internal_error")) {
        details.api = text(cJSON_GetObjectItem(internal, "api"));
        details.osCode = cJSON_GetObjectItem(internal, "code")->valueint;
        details.osStatus = cJSON_GetObjectItem(internal, "status")->valueint;
        EXPECT_FALSE(text(cJSON_GetObjectItem(internal, "string")).empty());
    }
    cJSON_Delete(root);
    return details;
}

// The details of the status exception that `call` raises; `raised` is false when it raised none.
template <class Call>
Details failureOf(Call call) {
    try {
        call();
    } catch (const zrerr::ExceptionBase& failure) {
        return detailsOf(failure);
    }
    return {};
}

// Runs `work` in a forked child (sharing the test's code and machine); its exit status is 0 when it
// returned, 1 when it raised. The child is killed when the test process ends, however it ends.
inline pid_t startProcess(const std::function<void()>& work) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(3);  // the parent ended before the line above
    int status = 0;
    try {
        work();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), failure.what());
        status = 1;
    }
    ::_exit(status);  // no test framework teardown in the child
}

inline int exitStatusOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A discovered device with fixed properties; a property it lacks, or any when `failing`, fails as a
// device that went away does.
class FakeDevice final : public zrjsonconfig::DeviceIteratorInterface {
public:
    FakeDevice() = default;
    FakeDevice(std::uint32_t bus, std::uint32_t device, std::uint32_t function) {
        numbers["pciBusNumber"] = bus;
        numbers["pciDeviceNumber"] = device;
        numbers["pciFunctionNumber"] = function;
    }
    std::map<std::string, std::uint32_t> numbers{
        {"pciDeviceID", 0x7405},  {"pciSubsystemID", 0x7A0B},    {"pciBusNumber", 3},     {"pciDeviceNumber", 4},
        {"pciFunctionNumber", 1}, {"pcieLinkWidth", 4},          {"pcieMaxLinkWidth", 8}, {"pciRevision", 3},
        {"pcieTransferRate", 2},  {"pcieMaxTransferRate", 0x103}};
    bool failing = false;

    std::uint32_t getBusPropertyU32(const std::string& name) override {
        const auto found = numbers.find(name);
        if (failing || found == numbers.end()) throw zrerr::raise(-52006, "zrapalerr_deviceNotFound", "fake.cpp", 1);
        return found->second;
    }
    std::string getBusPropertyString(const std::string& name) override {
        return std::to_string(getBusPropertyU32(name));
    }
    std::uint32_t getDevicePropertyU32(const std::string& name) override { return getBusPropertyU32(name); }
    std::string getDevicePropertyString(const std::string& name) override {
        if (failing || name != "serialNumber") throw zrerr::raise(-52006, "zrapalerr_deviceNotFound", "fake.cpp", 1);
        return "1a2b3c4d";
    }
    std::string getInterfacePath() override { return "/dev/tiktal0"; }
    std::string getToken() override { return "PCI:fake"; }
    std::string getInstanceId() override { return "PCI\\0000:03:04.1"; }
    void next() override {}
    bool isEnd() override { return false; }
};

}  // namespace configtest
