// Timing modules under Wine: a machine of two modules laid out by tiktal-machine.exe (registered
// with SetupAPI, a tiktal_devd.exe per module, the stand-in driver tiktal_sim.sys relaying to
// them), seen through the library's enumeration, its driver requests and its C interface.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>
#include <tiktal/tiktal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "InterfaceProxyTiktal.h"
#include "machine_run.h"
#include "config/checked_json.h"
#include "config/device_iterator.h"
#include "timing/pxie_q300t_session.h"
#include "stderr_capture.h"

namespace {

using nZRAPALS100::tStatus;

// Runs tiktal-machine.exe with `arguments`; its standard output, or a failure of the test.
std::string machine(const std::string& arguments) {
    const MachineRun run = runMachine(TIKTAL_MACHINE_EXE, arguments);
    EXPECT_EQ(run.status, 0u) << arguments << "\n" << run.output;
    return run.output;
}

// Sends one command line to the control pipe of the first module's tiktal_devd.exe (the commands
// are listed in sim/devd/README.md); the answer line, empty when the daemon cannot be reached.
std::string devd(const std::string& json) {
    const HANDLE pipe = CreateFileA("\\\\.\\pipe\\tiktal-devd-tiktal0-control", GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    const std::string line = json + "\n";
    std::string answer;
    DWORD done = 0;
    char c;
    if (WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &done, nullptr))
        while (ReadFile(pipe, &c, 1, &done, nullptr) && done == 1 && c != '\n') answer += c;
    CloseHandle(pipe);
    return answer;
}

struct Module {
    std::string path;
    std::uint32_t bus = 0, device = 0, vendor = 0, id = 0;
};

// Every module the library enumerates, with the properties it read.
std::vector<Module> enumerate() {
    std::vector<Module> modules;
    zrjsonconfig::APALDeviceIterator devices;
    for (; !devices.isEnd(); devices.next())
        modules.push_back({devices.getInterfacePath(), devices.getBusPropertyU32("pciBusNumber"),
                           devices.getBusPropertyU32("pciDeviceNumber"), devices.getBusPropertyU32("pciVendorID"),
                           devices.getBusPropertyU32("pciDeviceID")});
    return modules;
}

class Modules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        root = std::string(temp) + "tiktal-machine-" + std::to_string(GetCurrentProcessId());
        SetEnvironmentVariableA("TIKTAL_SYSROOT", root.c_str());
        SetEnvironmentVariableA("TIKTAL_DEVD", TIKTAL_DEVD_EXE);
        machine("create \"" + root +
                R"(" "{\"chassis\":[{\"number\":1,\"slots\":{\"2\":{},\"4\":{\"device\":\"0x7406\"}}}]}")");
    }
    static void TearDownTestSuite() { machine("destroy \"" + root + "\""); }
    static std::string root;
};
std::string Modules::root;

TEST_F(Modules, EnumerationFindsEachModuleWithItsPropertiesButNoSlotPathUnderWine) {
    const std::vector<Module> modules = enumerate();
    ASSERT_EQ(modules.size(), 2u);
    for (const Module& module : modules) {
        EXPECT_EQ(module.path.rfind("\\\\?\\pci#ven_1093&dev_740", 0), 0u) << module.path;
        EXPECT_EQ(module.vendor, 0x1093u);
        EXPECT_EQ(module.bus, 2u);  // chassis 1's bridge leads to bus 2
    }
    EXPECT_EQ(modules[0].device + modules[1].device, 6u);
    EXPECT_EQ(modules[0].id + modules[1].id, 0x7405u + 0x7406u);

    // Wine keeps no enumerator name for a device (SetupDiGetDeviceRegistryPropertyA, property
    // 0x16, fails), so the slot path, and with it the token, cannot be traced: the device list
    // cannot be built, no module opens, and the trace says why, naming the call.
    // (tiktal.dll is loaded, not linked: this program holds the library's core already.)
    const HMODULE library = LoadLibraryA("tiktal.dll");
    ASSERT_NE(library, nullptr);
    const auto init = reinterpret_cast<decltype(&tiktal_init)>(GetProcAddress(library, "tiktal_init"));
    ASSERT_NE(init, nullptr);
    testsupport::StderrCapture trace;
    ViSession vi = 0;
    EXPECT_EQ(init("PXI1Slot2", VI_FALSE, VI_FALSE, &vi), static_cast<ViStatus>(0xBFFA4016));
    std::string lines;
    for (const std::string& line : trace.finish()) lines += line;
    EXPECT_EQ(lines.rfind("Fatal configuration error! {", 0), 0u) << lines;
    EXPECT_NE(lines.find("enumerator cannot be read"), std::string::npos) << lines;
    EXPECT_NE(lines.find("SetupDiGetDeviceRegistryPropertyA"), std::string::npos) << lines;
}

TEST_F(Modules, RequestsReachTheModuleThroughTheDriverWithTheStatusesOfItsAnswers) {
    const std::vector<Module> modules = enumerate();
    ASSERT_FALSE(modules.empty());
    tiktalq300::tInterfaceProxy_tiktal proxy;
    tStatus status;
    proxy.open(modules[0].path, status);
    ASSERT_EQ(status.code, 0);
    proxy.writeTerminalValue(58, 0x1234, status);
    EXPECT_EQ(proxy.readTerminalValue(58, status), 0x1234u);
    proxy.writeTerminalValue(59, 1, status);  // no such terminal: the driver's status
    EXPECT_EQ(status.code, -52005);
    tStatus info;
    EXPECT_EQ(proxy.readInfo2(info), 0x7405u);  // the low half of the driver's value
    EXPECT_EQ(info.code, 0);

    const std::string packets = devd(R"({"command":"packets"})");
    EXPECT_NE(packets.find(R"("request":"writeTerminalValue","outputSize":4,"input":"3a00000034120000)"),
              std::string::npos)
        << packets;

    const std::pair<const char*, std::int32_t> faults[] = {
        // each on the next reset (0x80022004)
        {R"({"command":"failNext","code":2147622916,"status":-52003})", -52003},
        {R"({"command":"failSystemCall","code":2147622916,"errno":5})", -52009},
        {R"({"command":"failSystemCall","code":2147622916,"errno":997})", -52008},
    };
    for (const auto& [directive, expected] : faults) {
        EXPECT_EQ(devd(directive), R"({"ok":true})");
        tStatus failed;
        proxy.resetDevice(failed);
        EXPECT_EQ(failed.code, expected) << directive;
    }
    tStatus after;
    proxy.resetDevice(after);
    EXPECT_EQ(after.code, 0);
    EXPECT_EQ(proxy.readTerminalValue(58, after), 0u);  // the reset forgot the value

    // A wait cannot be armed by a driver under Wine (its dispatch routine would hold the one
    // thread that serves every request): the request fails, the waiter thread ends it, and
    // nothing is left armed.
    tiktal::nZRAPAL000::tWaitContext context;
    tStatus waitStatus;
    EXPECT_EQ(proxy.beginWait(1, 2, 3, context, waitStatus), 0u);
    EXPECT_EQ(waitStatus.code, -52002);
    proxy.endWait(context);
}

// Everything of a module's session but the lookup by name, which the slot path stops under Wine: the
// entry a device list would hold for the first module opens its session, whose terminal values
// go through the driver and whose routes go through the routing stand-in.
TEST_F(Modules, ASessionOnAnEnumeratedModuleDrivesItsTerminalsAndRoutes) {
    const std::vector<Module> modules = enumerate();
    ASSERT_FALSE(modules.empty());
    SetDllDirectoryA(TIKTAL_ROCO_DIR);
    // Built by the library's own JSON helpers: this program has cJSON twice, in the DLL and the core.
    zrjsonconfig::JsonTree configured =
        zrjsonconfig::parseObjectText(R"({"alias":"PXI1Slot2","serial_number":"1a2b0001","device_id":29701})", "entry");
    zrjsonconfig::JsonTree provided = zrjsonconfig::newObject();
    zrjsonconfig::addMember(provided.get(), "interface_path", zrjsonconfig::newString(modules[0].path));
    const zrjsonconfig::DeviceEntry entry("module", std::move(configured), std::move(provided));
    const std::unique_ptr<tiktal::PxieQ300tSession> session = tiktal::PxieQ300tSession::open(entry);

    ViReal64 value = 0;
    session->setAttributeViReal64("", 1150105, 4294967.295);  // terminal 93, the largest count
    session->getAttributeViReal64("", 1150105, &value);
    EXPECT_DOUBLE_EQ(value, 4294967.295);
    session->connectTrigTerminals("PFI0", "PXI_Trig3", "", 0, 0);
    session->disconnectTrigTerminals("PFI0", "PXI_Trig3");
}

TEST_F(Modules, ModulesComeAndGoAndADriverThatIsNotRunningIsNoDevice) {
    const std::string entry = machine("add \"" + root + "\" 1 7");
    EXPECT_EQ(enumerate().size(), 3u) << entry;
    std::string added = entry.substr(0, entry.find_first_of("\r\n"));
    machine("remove \"" + root + "\" " + added);
    const std::vector<Module> modules = enumerate();
    ASSERT_EQ(modules.size(), 2u);

    machine("stop-driver \"" + root + "\"");
    tiktalq300::tInterfaceProxy_tiktal proxy;
    tStatus status;
    proxy.open(modules[0].path, status);
    EXPECT_EQ(status.code, -52006);
    EXPECT_FALSE(proxy.isOpen());
    machine("start-driver \"" + root + "\"");
    tStatus again;
    proxy.open(modules[0].path, again);
    EXPECT_EQ(again.code, 0);
}

}  // namespace
