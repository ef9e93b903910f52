// tiktal-machine.exe: lays out a machine of timing modules under Wine, as tools/machine/tiktal-machine
// does on Linux, with the same layout and the same record under ROOT.
//
//   tiktal-machine create ROOT LAYOUT     registers every module of LAYOUT (a JSON file, or JSON
//                                         text), starts a daemon per module, installs and starts
//                                         the driver
//   tiktal-machine add ROOT CHASSIS SLOT [--device 0x7406] [--serial HEX]
//                                         a module appears (prints its entry name)
//   tiktal-machine remove ROOT ENTRY      a module disappears, with its daemon
//   tiktal-machine start-driver ROOT      installs and (re)starts the driver service tiktal_sim
//   tiktal-machine stop-driver ROOT       stops and deletes the service; the modules stay
//   tiktal-machine destroy ROOT           the daemons, the driver, the registrations and the record
//
// The driver reads its modules only at start: add and remove restart it when it is installed.
// The daemon is TIKTAL_DEVD, else tiktal_devd.exe beside this program; the driver is the
// tiktal_sim.sys beside this program.
#include "machine.h"

#include <cjson/cJSON.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace machine {

void fail(const std::string& what, const char* call, unsigned long error) {
    char number[16];
    std::snprintf(number, sizeof number, error > 0xFFFF ? "0x%lx" : "%lu", error);  // SetupAPI's codes in hexadecimal
    throw Failure(what + ": " + call + " " + number);
}

void fail(const std::string& what) {
    throw Failure(what);
}

std::string programFolder() {
    char path[MAX_PATH * 2];
    DWORD size = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text(path, size < sizeof path ? size : 0);
    return text.substr(0, text.find_last_of("\\/") + 1);
}

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

int integerArgument(const char* text, const char* what) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 255) fail(std::string(what) + " takes a number, not \"" + text + "\"");
    return static_cast<int>(value);
}

// Adds a module to the machine and starts its daemon, recording each step.
void addModule(const std::string& root, Machine& machine, int chassis, int slot, const cJSON* object) {
    Slot s = place(machine, chassis, slot, object);
    if (!s.entry.empty()) registerModule(s);
    machine.slots.push_back(s);
    save(root, machine);
    if (s.entry.empty()) return;
    machine.daemons[s.entry] = startDaemon(root, s.entry);
    save(root, machine);
}

void createMachine(const std::string& root, const std::string& layoutArgument) {
    if (GetFileAttributesA(recordPath(root).c_str()) != INVALID_FILE_ATTRIBUTES)
        fail(root + " already holds a machine");
    std::string text = layoutArgument;
    if (std::ifstream file{layoutArgument}) {
        std::stringstream whole;
        whole << file.rdbuf();
        text = whole.str();
    }
    Json layout(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!cJSON_IsObject(layout.get())) fail("the layout is no JSON object");
    makeFolders(root + "\\etc\\tiktal");
    Machine machine;
    save(root, machine);
    const cJSON *chassis, *slot;
    cJSON_ArrayForEach(chassis, cJSON_GetObjectItemCaseSensitive(layout.get(), "chassis")) {
        const cJSON* number = cJSON_GetObjectItemCaseSensitive(chassis, "number");
        if (!cJSON_IsNumber(number) || number->valueint < 1 || number->valueint > 127)
            fail("a chassis number is 1..127");
        if (std::find(machine.chassis.begin(), machine.chassis.end(), number->valueint) == machine.chassis.end())
            machine.chassis.push_back(number->valueint);
        cJSON_ArrayForEach(slot, cJSON_GetObjectItemCaseSensitive(chassis, "slots")) {
            if (!cJSON_IsObject(slot)) fail("a slot takes a JSON object");
            addModule(root, machine, number->valueint, integerArgument(slot->string, "a slot"), slot);
        }
    }
    save(root, machine);
    startDriver(machine);
}

void restartDriver(const Machine& machine) {
    if (driverInstalled()) startDriver(machine);
}

void removeModule(const std::string& root, const std::string& entry) {
    Machine machine = load(root);
    auto found =
        std::find_if(machine.slots.begin(), machine.slots.end(), [&](const Slot& s) { return s.entry == entry; });
    if (entry.empty() || found == machine.slots.end()) fail("no module " + entry);
    if (machine.daemons.count(entry)) stopDaemon(machine.daemons[entry]);
    machine.daemons.erase(entry);
    unregisterModule(*found);
    machine.slots.erase(found);
    save(root, machine);
    restartDriver(machine);
}

void destroyMachine(const std::string& root) {
    Machine machine = load(root);
    for (const auto& daemon : machine.daemons) stopDaemon(daemon.second);
    machine.daemons.clear();
    stopDriver();
    for (const Slot& s : machine.slots) unregisterModule(s);
    DeleteFileA(recordPath(root).c_str());
    DeleteFileA((root + "\\etc\\tiktal\\chassis.json").c_str());
}

int printUsage() {
    std::fputs(
        "usage: tiktal-machine create ROOT LAYOUT | add ROOT CHASSIS SLOT [--device 0x7406] [--serial HEX] |\n"
        "       remove ROOT ENTRY | start-driver ROOT | stop-driver ROOT | destroy ROOT\n",
        stderr);
    return 2;
}

int runCommand(int argc, char** argv) {
    if (argc < 3) return printUsage();
    std::string command = argv[1], root = argv[2];
    if (command == "create" && argc == 4) {
        createMachine(root, argv[3]);
    } else if (command == "add" && argc >= 5 && argc % 2 == 1) {
        Json object(cJSON_CreateObject(), cJSON_Delete);
        for (int i = 5; i < argc; i += 2) {
            std::string option = argv[i];
            if (option != "--device" && option != "--serial") return printUsage();
            cJSON_AddStringToObject(object.get(), option.c_str() + 2, argv[i + 1]);
        }
        Machine machine = load(root);
        addModule(root, machine, integerArgument(argv[3], "CHASSIS"), integerArgument(argv[4], "SLOT"), object.get());
        restartDriver(machine);
        std::printf("%s\n", machine.slots.back().entry.c_str());
    } else if (command == "remove" && argc == 4) {
        removeModule(root, argv[3]);
    } else if (command == "start-driver" && argc == 3) {
        startDriver(load(root));
    } else if (command == "stop-driver" && argc == 3) {
        stopDriver();
    } else if (command == "destroy" && argc == 3) {
        destroyMachine(root);
    } else {
        return printUsage();
    }
    return 0;
}

}  // namespace
}  // namespace machine

int main(int argc, char** argv) {
    try {
        return machine::runCommand(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tiktal-machine: %s\n", failure.what());
        return 1;
    }
}
