// The stand-in driver as the kernel-driver service tiktal_sim (tiktal_sim.sys beside this
// program). It reads its devices, one per module, from its key's Parameters\Devices at start.
#include "machine.h"

#include <windows.h>

namespace machine {
namespace {

const char ServiceName[] = "tiktal_sim";
const char DevicesKey[] = "System\\CurrentControlSet\\Services\\tiktal_sim\\Parameters\\Devices";

struct Handle {
    SC_HANDLE handle;
    explicit Handle(SC_HANDLE h) : handle(h) {}
    ~Handle() {
        if (handle) CloseServiceHandle(handle);
    }
};

SC_HANDLE Manager() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) Fail("reaching the service manager", "OpenSCManagerA", GetLastError());
    return manager;
}

// Waits up to 10 s for the service to reach state.
void Await(SC_HANDLE service, DWORD state, const char* what) {
    SERVICE_STATUS status;
    for (int i = 0; i < 1000; ++i, Sleep(10)) {
        if (!QueryServiceStatus(service, &status)) Fail(what, "QueryServiceStatus", GetLastError());
        if (status.dwCurrentState == state) return;
    }
    Fail(what, "QueryServiceStatus", status.dwCurrentState);
}

void Stop(SC_HANDLE service) {
    SERVICE_STATUS status;
    if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        Await(service, SERVICE_STOPPED, "stopping the driver");
    } else if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
        Fail("stopping the driver", "ControlService", GetLastError());
    }
}

// Parameters\Devices: a value per registered module, named after its interface path without "\\?\"
// and holding its entry name.
void WriteDevices(const Machine& machine) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, DevicesKey);
    HKEY key;
    LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, DevicesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) Fail("listing the driver's devices", "RegCreateKeyExA", error);
    for (const Slot& s : machine.slots) {
        if (s.interfacePath.size() <= 4) continue;
        error = RegSetValueExA(key, s.interfacePath.c_str() + 4, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(s.entry.c_str()), static_cast<DWORD>(s.entry.size() + 1));
        if (error != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) Fail("listing the driver's devices", "RegSetValueExA", error);
}

}  // namespace

bool DriverInstalled() {
    Handle manager(Manager());
    Handle service(OpenServiceA(manager.handle, ServiceName, SERVICE_QUERY_STATUS));
    return service.handle != nullptr;
}

void StartDriver(const Machine& machine) {
    Handle manager(Manager());
    Handle service(OpenServiceA(manager.handle, ServiceName, SERVICE_ALL_ACCESS));
    if (service.handle) {
        Stop(service.handle);
    } else {
        std::string image = ProgramFolder() + "tiktal_sim.sys";
        if (GetFileAttributesA(image.c_str()) == INVALID_FILE_ATTRIBUTES)
            Fail("finding " + image, "GetFileAttributesA", GetLastError());
        service.handle = CreateServiceA(manager.handle, ServiceName, ServiceName, SERVICE_ALL_ACCESS,
                                        SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                        image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!service.handle) Fail("installing the driver", "CreateServiceA", GetLastError());
    }
    WriteDevices(machine);
    // Wine's service manager keeps its database locked while it starts other services, after a boot.
    for (int i = 0; !StartServiceA(service.handle, 0, nullptr); ++i, Sleep(10))
        if (GetLastError() != ERROR_SERVICE_DATABASE_LOCKED || i == 1000)
            Fail("starting the driver", "StartServiceA", GetLastError());
    Await(service.handle, SERVICE_RUNNING, "starting the driver");
}

void StopDriver() {
    Handle manager(Manager());
    Handle service(OpenServiceA(manager.handle, ServiceName, SERVICE_ALL_ACCESS));
    if (!service.handle) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return;
        Fail("stopping the driver", "OpenServiceA", GetLastError());
    }
    Stop(service.handle);
    if (!DeleteService(service.handle)) Fail("removing the driver", "DeleteService", GetLastError());
}

}  // namespace machine
