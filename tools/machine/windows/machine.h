// tiktal-machine.exe: the machine of timing modules under Wine. The record of ROOT
// (etc/tiktal/machine.json), the module registrations through SetupAPI, the daemons and the
// stand-in driver service.
#ifndef TIKTAL_MACHINE_WINDOWS_MACHINE_H
#define TIKTAL_MACHINE_WINDOWS_MACHINE_H

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct cJSON;

namespace machine {

// What failed, the call that failed and its error: "tiktal-machine: <what>: <call> <error>".
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& what, const char* call, unsigned long error);
[[noreturn]] void fail(const std::string& what);

// A device in a chassis slot; a timing module has an entry name.
struct Slot {
    int chassis = 0, slot = 0;
    std::string entry;  // empty: a device of another kind
    unsigned device = 0x7405, revision = 0x02;
    unsigned linkWidth = 4, maxLinkWidth = 4, linkRate = 2, maxLinkRate = 2;  // rate codes 1..5: 2.5..32 GT/s
    std::string serial;
    std::string instance, interfacePath;  // of a registered module
};

struct Daemon {
    unsigned long pid = 0;
    std::string program;
};

struct Machine {
    std::vector<int> chassis;
    std::vector<Slot> slots;
    int nextEntry = 0, serial = 0;
    std::map<std::string, Daemon> daemons;
};

// record.cpp
std::string recordPath(const std::string& root);
Machine load(const std::string& root);
void save(const std::string& root, const Machine& machine);
void makeFolders(const std::string& path);
// A slot of the layout (or of "add"): its object's members over the defaults; the serial and the
// entry name are the machine's next ones.
Slot place(Machine& machine, int chassis, int slot, const cJSON* object);

// registration.cpp: the module's device and its interface, present to an enumeration.
void registerModule(Slot& slot);
void unregisterModule(const Slot& slot);

// service.cpp: the driver service tiktal_sim, with one device per module.
bool driverInstalled();
void startDriver(const Machine& machine);
void stopDriver();

// daemons.cpp
Daemon startDaemon(const std::string& root, const std::string& entry);
void stopDaemon(const Daemon& daemon);

// The folder of this program, with a trailing backslash.
std::string programFolder();

}  // namespace machine

#endif
