// The walk over the timing modules that a device list begins with, under Wine, on machines of 10
// and 100 modules laid out by tiktal-machine.exe: each module's interface path, bus properties,
// serial number and instance identifier, through SetupAPI and the registry. (The list itself
// cannot be built under Wine, which keeps no enumerator name to trace a slot path from.)
//
//   win_enumeration_bench.exe        prints one line per machine size
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "config/device_iterator.h"
#include "machine_run.h"

namespace {

const char* const kBusProperties[] = {"pciVendorID",  "pciDeviceID",       "pciSubsystemVendorID", "pciSubsystemID",
                                      "pciRevision",  "pciBusNumber",      "pciDeviceNumber",      "pciFunctionNumber",
                                      "pcieLinkWidth", "pcieMaxLinkWidth"};

// One walk; the number of modules seen.
int walk() {
    int modules = 0;
    for (zrjsonconfig::APALDeviceIterator devices; !devices.isEnd(); devices.next(), ++modules) {
        devices.getInterfacePath();
        for (const char* name : kBusProperties) devices.getBusPropertyU32(name);
        devices.getDevicePropertyString("serialNumber");
        devices.getInstanceId();
    }
    return modules;
}

// A layout of `count` modules in slots 1 to 25 of as many chassis as they need.
std::string layout(int count) {
    std::string chassis;
    for (int number = 1, left = count; left > 0; ++number, left -= 25) {
        std::string slots;
        for (int slot = 1; slot <= 25 && slot <= left; ++slot) slots += (slots.empty() ? "" : ",") + ("\\\"" + std::to_string(slot) + "\\\":{}");
        chassis += (chassis.empty() ? "" : ",") + ("{\\\"number\\\":" + std::to_string(number) + ",\\\"slots\\\":{" + slots + "}}");
    }
    return "\"{\\\"chassis\\\":[" + chassis + "]}\"";
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    SetEnvironmentVariableA("TIKTAL_DEVD", TIKTAL_DEVD_EXE);
    for (const int count : {10, 100}) {
        const std::string root = "\"" + std::string(temp) + "tiktal-bench-" + std::to_string(count) + "\"";
        const MachineRun created = runMachine(TIKTAL_MACHINE_EXE, "create " + root + " " + layout(count));
        if (created.status != 0) {
            std::fprintf(stderr, "the machine of %d modules: %s\n", count, created.output.c_str());
            return 1;
        }
        try {
            const int seen = walk();  // once before timing: the registry's first reads are slower
            const int walks = count == 10 ? 200 : 20;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < walks; ++i) walk();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / walks;
            std::printf("%3d modules (%d seen): %8.2f ms a walk, %6.1f us a module\n", count, seen, ms, ms * 1000 / seen);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "walk: %s\n", e.what());
        }
        runMachine(TIKTAL_MACHINE_EXE, "destroy " + root);
    }
    return 0;
}
