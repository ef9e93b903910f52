// The commands of local devices: the device list, routes between a module's terminals, and reset.
#include <cctype>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "commands.h"
#include "config/device_list.h"
#include "errors.h"
#include "errors/zrerr.h"
#include "output.h"
#include "session.h"
#include "system.h"

namespace cli {
namespace {

// The list as the library builds it when a local device is opened; its failure is reported as
// the library would return it.
zrjsonconfig::ConfigurationData deviceList() {
    try {
        return tiktalsae::loadDeviceList();
    } catch (const zrerr::ExceptionBase& failure) {
        throw StatusError{"loading the device list", zrerr::normalize(failure.code())};
    }
}

std::string text(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

std::string number(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsNumber(item) ? std::to_string(static_cast<long long>(item->valuedouble)) : "";
}

std::string yesNo(const cJSON* object, const char* name) { return cJSON_IsTrue(cJSON_GetObjectItem(object, name)) ? "yes" : "no"; }

std::string hex(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    if (!cJSON_IsNumber(item)) return "";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04llX", static_cast<long long>(item->valuedouble));
    return buffer;
}

// The configured serial number, 1 to 8 hexadecimal digits, as a number; none for another text.
std::optional<std::uint32_t> serialNumber(const cJSON* configured) {
    const std::string digits = text(configured, "serial_number");
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

// The serial number as get prints it: 0x and 8 hexadecimal digits.
std::string serialText(const cJSON* configured) {
    const auto serial = serialNumber(configured);
    if (!serial) return text(configured, "serial_number").empty() ? "-" : text(configured, "serial_number");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(*serial));
    return buffer;
}

Row deviceRow(const zrjsonconfig::DeviceEntry& device) {
    const cJSON* configured = device.configured();
    const cJSON* provided = device.provided();
    const std::string pxi = number(configured, "pxi_chassis_number") == "-1"
                                ? "-"
                                : number(configured, "pxi_chassis_number") + "/" + number(configured, "pxi_slot_number");
    return {text(configured, "alias"),
            yesNo(provided, "is_present"),
            yesNo(configured, "simulated"),
            number(provided, "pci_bus") + ":" + number(provided, "pci_device") + "." + number(provided, "pci_function"),
            pxi,
            hex(configured, "device_id"),
            serialText(configured),
            device.token()};
}

// The device list's snake_case names in the command's camelCase: pci_bus -> pciBus.
std::string camelCase(const std::string& name) {
    std::string camel;
    for (std::size_t i = 0; i < name.size(); ++i)
        camel += name[i] == '_' && i + 1 < name.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(name[++i])))
                                                       : name[i];
    return camel;
}

// Each device as one object: its token, its configured and then its provided attributes, the
// serial number as a number (null when the entry has none).
cJSON* deviceJson(const zrjsonconfig::DeviceEntry& device) {
    cJSON* json = cJSON_CreateObject();
    cJSON_AddStringToObject(json, "token", device.token().c_str());
    for (const cJSON* attributes : {device.configured(), device.provided()})
        for (const cJSON* item = attributes->child; item; item = item->next)
            cJSON_AddItemToObject(json, camelCase(item->string).c_str(), cJSON_Duplicate(item, true));
    const auto serial = serialNumber(device.configured());
    cJSON_DeleteItemFromObject(json, "serialNumber");
    cJSON_AddItemToObject(json, "serialNumber", serial ? cJSON_CreateNumber(*serial) : cJSON_CreateNull());
    return json;
}

// How long a route made by `route` lasts: its session's life.
const char* routeLasts(const Options& options) {
    if (options.shared) return "session";
    return options.hold ? "interrupt" : "command";
}

void printRouting(const Options& options, const char* action) {
    const bool routed = action == std::string("routed");
    if (!options.json) {
        static const std::map<std::string, std::string> lasting = {
            {"command", "removed as this command ends: route --hold keeps it"},
            {"interrupt", "held until interrupted"},
            {"session", "until the session ends"}};
        std::string notes = options.clock ? "clock" : "";
        if (routed) notes += (notes.empty() ? "" : ", ") + lasting.at(routeLasts(options));
        std::cout << action << ' ' << options.source << " -> " << options.destination << " on " << options.resource
                  << (notes.empty() ? "" : " (" + notes + ")") << '\n';
        return;
    }
    Json json(cJSON_CreateObject());
    cJSON_AddStringToObject(json.get(), "resource", options.resource.c_str());
    cJSON_AddStringToObject(json.get(), action, (options.source + " -> " + options.destination).c_str());
    cJSON_AddBoolToObject(json.get(), "clock", options.clock);
    if (routed) cJSON_AddStringToObject(json.get(), "lasts", routeLasts(options));
    printJson(json.get());
}

}  // namespace

void devicesCommand(const Options& options) {
    const zrjsonconfig::ConfigurationData list = deviceList();
    if (options.json) {
        Json json(cJSON_CreateArray());
        for (const auto& [token, device] : list.entries()) cJSON_AddItemToArray(json.get(), deviceJson(*device));
        printJson(json.get());
        return;
    }
    std::vector<Row> rows = {{"ALIAS", "PRESENT", "SIMULATED", "PCI", "PXI", "DEVICE-ID", "SERIAL", "TOKEN"}};
    for (const auto& [token, device] : list.entries()) rows.push_back(deviceRow(*device));
    printTable(rows);
}

// The route lasts as long as its session: the command's own (which --hold keeps until SIGINT or
// SIGTERM), or the one of `tiktal session`.
void routeCommand(const Options& options) {
    if (options.hold) holdInterrupts();  // from before the route exists, so that none is lost
    SessionUse session(options);
    if (options.clock)
        check("tiktal_ConnectClkTerminals",
              tiktal_ConnectClkTerminals(session.vi(), options.source.c_str(), options.destination.c_str()));
    else
        check("tiktal_ConnectTrigTerminals",
              tiktal_ConnectTrigTerminals(session.vi(), options.source.c_str(), options.destination.c_str(),
                                          options.syncClock.c_str(), options.invert ? 1 : 0, 0));
    if (!options.hold) session.close();
    printRouting(options, "routed");
    if (!options.hold) return;
    std::cout.flush();
    waitForInterrupt();
    session.close();
}

void unrouteCommand(const Options& options) {
    SessionUse session(options);
    if (options.clock)
        check("tiktal_DisconnectClkTerminals",
              tiktal_DisconnectClkTerminals(session.vi(), options.source.c_str(), options.destination.c_str()));
    else
        check("tiktal_DisconnectTrigTerminals",
              tiktal_DisconnectTrigTerminals(session.vi(), options.source.c_str(), options.destination.c_str()));
    session.close();
    printRouting(options, "unrouted");
}

void resetCommand(const Options& options) {
    SessionUse session(options);
    check("tiktal_reset", tiktal_reset(session.vi()));
    session.close();
    if (!options.json) {
        std::cout << "reset: " << options.resource << '\n';
        return;
    }
    Json json(cJSON_CreateObject());
    cJSON_AddStringToObject(json.get(), "resource", options.resource.c_str());
    cJSON_AddBoolToObject(json.get(), "reset", true);
    printJson(json.get());
}

}  // namespace cli
