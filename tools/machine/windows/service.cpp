// The stand-in driver as the kernel-driver service tiktal_sim (tiktal_sim.sys beside this
// program). It reads its devices, one per module, from its key's Parameters\Devices at start.
#include "machine.h"

#include <windows.h>

namespace machine {
namespace {

// Used as both the service name and its display name when the service is created, and to open it
// afterwards.
const char kServiceName[] = "tiktal_sim";
const char kDevicesKey[] = "System\\CurrentControlSet\\Services\\tiktal_sim\\Parameters\\Devices";

// Owns one service handle and closes it when it goes out of scope, skipping null. startDriver
// assigns handle after construction, and the destructor closes whatever it holds then.
struct Handle {
    SC_HANDLE handle;
    explicit Handle(SC_HANDLE h) : handle(h) {}
    ~Handle() {
        if (handle) CloseServiceHandle(handle);
    }
};

SC_HANDLE serviceManager() {
    // Full access is requested because callers go on to create, control and delete the service.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) fail("reaching the service manager", "OpenSCManagerA", GetLastError());
    return manager;
}

// Waits up to 10 s for the service to reach state.
void awaitState(SC_HANDLE service, DWORD state, const char* what) {
    SERVICE_STATUS status;
    // 1000 polls with a 10 ms sleep after each miss give the roughly 10 s bound. The sleep runs
    // only after a check fails to match.
    for (int i = 0; i < 1000; ++i, Sleep(10)) {
        if (!QueryServiceStatus(service, &status)) fail(what, "QueryServiceStatus", GetLastError());
        if (status.dwCurrentState == state) return;
    }
    // On timeout, the last state seen is passed where the other calls pass an error code.
    fail(what, "QueryServiceStatus", status.dwCurrentState);
}

void stopService(SC_HANDLE service) {
    SERVICE_STATUS status;
    if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        awaitState(service, SERVICE_STOPPED, "stopping the driver");
    } else if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
        fail("stopping the driver", "ControlService", GetLastError());
    }
}

// Parameters\Devices: a value per registered module, named after its interface path without "\\?\"
// and holding its entry name.
void writeDevices(const Machine& machine) {
    // Removing the whole key first drops values of modules no longer in the machine. Its result is
    // ignored, so a key that does not exist yet is fine.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDevicesKey);
    HKEY key;
    LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDevicesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) fail("listing the driver's devices", "RegCreateKeyExA", error);
    for (const Slot& s : machine.slots) {
        // The first four characters are dropped as the "\\?\" prefix, so "\\?\abc#x" gives the
        // value name "abc#x". Paths with nothing after them are skipped.
        if (s.interfacePath.size() <= 4) continue;
        error = RegSetValueExA(key, s.interfacePath.c_str() + 4, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(s.entry.c_str()), static_cast<DWORD>(s.entry.size() + 1));
        if (error != ERROR_SUCCESS) break;
    }
    // The key is closed before fail is reached, whether the loop ended normally or broke on an
    // error.
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) fail("listing the driver's devices", "RegSetValueExA", error);
}

}  // namespace

bool driverInstalled() {
    Handle manager(serviceManager());
    // Only query access is asked for, so success just means the service entry exists; any failure
    // to open reads as not installed.
    Handle service(OpenServiceA(manager.handle, kServiceName, SERVICE_QUERY_STATUS));
    return service.handle != nullptr;
}

void startDriver(const Machine& machine) {
    Handle manager(serviceManager());
    Handle service(OpenServiceA(manager.handle, kServiceName, SERVICE_ALL_ACCESS));
    // An existing service is stopped and reused with its registered configuration. Otherwise the
    // image beside this program is registered as a demand-start kernel driver.
    if (service.handle) {
        stopService(service.handle);
    } else {
        std::string image = programFolder() + "tiktal_sim.sys";
        if (GetFileAttributesA(image.c_str()) == INVALID_FILE_ATTRIBUTES)
            fail("finding " + image, "GetFileAttributesA", GetLastError());
        service.handle = CreateServiceA(manager.handle, kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                        SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                        image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!service.handle) fail("installing the driver", "CreateServiceA", GetLastError());
    }
    // Written after any stop and before the start, because the driver reads its devices only when
    // it starts.
    writeDevices(machine);
    // Wine's service manager keeps its database locked while it starts other services, after a boot.
    for (int i = 0; !StartServiceA(service.handle, 0, nullptr); ++i, Sleep(10))
        if (GetLastError() != ERROR_SERVICE_DATABASE_LOCKED || i == 1000)
            fail("starting the driver", "StartServiceA", GetLastError());
    awaitState(service.handle, SERVICE_RUNNING, "starting the driver");
}

void stopDriver() {
    Handle manager(serviceManager());
    Handle service(OpenServiceA(manager.handle, kServiceName, SERVICE_ALL_ACCESS));
    if (!service.handle) {
        // A service that does not exist needs no stopping, so stopDriver does nothing.
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return;
        fail("stopping the driver", "OpenServiceA", GetLastError());
    }
    stopService(service.handle);
    // Stopping first means the service is removed only after it has been stopped.
    if (!DeleteService(service.handle)) fail("removing the driver", "DeleteService", GetLastError());
}

}  // namespace machine
