// The machine of timing modules that tiktal-machine.exe lays out, seen as the library sees it:
// SetupAPI's enumeration of the interface class, and requests through tiktal_sim.sys to each
// module's daemon (machine_stub_devd.exe here).
#include <gtest/gtest.h>
#include <windows.h>
#include <setupapi.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// The interface class that Modules enumerates; both device paths below end in it.
const GUID InterfaceClass = {0x78fb69b0, 0x4b44, 0x11e5, {0x8a, 0xd8, 0x34, 0x17, 0xeb, 0xce, 0x69, 0x94}};
// Per the expectation after create, Module0 is slot 2 (device 0x7405) and Module1 is slot 4
// (device 0x7406), both on bus 2.
const char Module0[] = "\\\\?\\pci#ven_1093&dev_7405&subsys_7a0b1093&rev_02#4&1a2b01&0&10#{78fb69b0-4b44-11e5-8ad8-3417ebce6994}";
const char Module1[] = "\\\\?\\pci#ven_1093&dev_7406&subsys_7a0b1093&rev_02#4&1a2b01&0&20#{78fb69b0-4b44-11e5-8ad8-3417ebce6994}";

// Waits up to 60 s and returns the exit status: 999 when the process cannot start, and 998 if the
// status cannot be read. A child still running past the wait reports STILL_ACTIVE.
DWORD Machine(const std::string &arguments) {
  std::string command = "\"" TIKTAL_MACHINE_EXE "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 999;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 998;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return status;
}

// The present interfaces of the class, each with its pciDeviceID, pciBusNumber and pciDeviceNumber.
std::map<std::string, std::vector<DWORD>> Modules() {
  std::map<std::string, std::vector<DWORD>> found;
  // DIGCF_PRESENT leaves out removed modules, which is how the checks after remove and destroy see
  // them gone.
  HDEVINFO set = SetupDiGetClassDevsA(&InterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data = {};
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &InterfaceClass, i, &data); ++i) {
    char room[1024];
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(room);
    // cbSize must be the fixed struct's size, not the buffer's; a path too long for the 1024 bytes
    // fails the call and that interface is skipped.
    detail->cbSize = sizeof *detail;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof room, nullptr, &device)) continue;
    std::vector<DWORD> &values = found[detail->DevicePath];
    HKEY hardware = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    for (const char *name : {"pciDeviceID", "pciBusNumber", "pciDeviceNumber"}) {
      DWORD value = 0, size = sizeof value;
      // A value that cannot be read stays 0, so a missing property shows up as 0 in the
      // comparison.
      RegGetValueA(hardware, "BusProperties", name, RRF_RT_REG_DWORD, nullptr, &value, &size);
      values.push_back(value);
    }
    RegCloseKey(hardware);
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

HANDLE Open(const char *path) {
  // Read and write access with read and write sharing; the overlapped flag is why Request passes
  // an OVERLAPPED.
  return CreateFileA(path, 0xC0000000, 3, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// The request's Windows error (0: it succeeded) and its output.
DWORD Request(HANDLE device, DWORD code, std::vector<uint32_t> input, std::vector<uint32_t> &output) {
  OVERLAPPED overlapped = {};
  DWORD returned = 0;
  // The output is preset to two 0xEEEEEEEE words and capped at 8 bytes. The resize then keeps only
  // the words written: 8 returned bytes give 2 words, 0 give none.
  output.assign(2, 0xEEEEEEEE);
  BOOL done = DeviceIoControl(device, code, input.data(), static_cast<DWORD>(input.size() * 4), output.data(), 8, &returned,
                              &overlapped);
  output.resize(returned / 4);
  return done ? 0 : GetLastError();
}

TEST(Machine, ModulesReachTheirDaemonsThroughTheDriverUntilRemoved) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string root = std::string(temp) + "tiktal-machine-" + std::to_string(GetCurrentProcessId());
  // The machine builder inherits this variable, so the modules' daemons are the stub.
  SetEnvironmentVariableA("TIKTAL_DEVD", TIKTAL_STUB_DEVD);
  ASSERT_EQ(Machine("create " + root +
                    R"( "{\"chassis\":[{\"number\":1,\"slots\":{\"2\":{},\"4\":{\"device\":\"0x7406\"}}}]}")"),
            0u);
  using Found = std::map<std::string, std::vector<DWORD>>;
  EXPECT_EQ(Modules(), (Found{{Module0, {0x7405, 2, 2}}, {Module1, {0x7406, 2, 4}}}));

  HANDLE device = Open(Module1);
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  std::vector<uint32_t> output;
  // The stub multiplies the byte after its 8-byte header by 1000. The driver keeps only the two
  // data words of its 16-byte answer: 58 gives {58000, 0}.
  EXPECT_EQ(Request(device, 0x80012008, {58, 0}, output), 0u);
  EXPECT_EQ(output, (std::vector<uint32_t>{58000, 0}));
  // The daemon's OS error as GetLastError(); answers that break the wire format; the driver wait.
  const std::pair<DWORD, DWORD> failures[] = {{0x80FF0000 | 2 << 2, 2},       {0x80FF0000 | 87 << 2, 87},
                                              {0x80FF0000 | 995 << 2, 995},   {0x80FF0000 | 4095 << 2, 4095},
                                              {0x80FE0000, ERROR_BAD_NET_RESP}, {0x0022FC00, ERROR_NOT_SUPPORTED}};
  for (const auto &[code, error] : failures) {
    EXPECT_EQ(Request(device, code, {0, 0}, output), error) << std::hex << code;
    // A good request after each failure shows that the failure did not break the module's
    // connection.
    EXPECT_EQ(Request(device, 0x80012008, {65, 0}, output), 0u) << "after " << std::hex << code;
  }
  CloseHandle(device);

  ASSERT_EQ(Machine("stop-driver " + root), 0u);
  // With the driver stopped, the interface path no longer opens.
  EXPECT_EQ(Open(Module0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(Machine("start-driver " + root), 0u);
  // Removing tiktal1 drops only Module1, so slot 2 stays listed and reachable.
  ASSERT_EQ(Machine("remove " + root + " tiktal1"), 0u);
  EXPECT_EQ(Modules(), (Found{{Module0, {0x7405, 2, 2}}}));
  device = Open(Module0);
  EXPECT_EQ(Request(device, 0x80012008, {72, 0}, output), 0u);
  CloseHandle(device);
  EXPECT_EQ(Open(Module1), INVALID_HANDLE_VALUE);
  ASSERT_EQ(Machine("destroy " + root), 0u);
  EXPECT_EQ(Modules(), Found{});
}

}  // namespace
