/*
 * Carries out the protocol's operations on the daemon's settings and ptp4l instances. instance
 * copies a reference's settings and client pointer under _mutex. The instance is then asked
 * without that lock, so a slow management exchange does not block other requests. Reads share one
 * Readings per request, so each data set is asked for once, and instance failures become "not
 * available" through fromInstance. write and persist also hold _writing, so only one
 * read-modify-store of the settings runs at a time.
 */
#include "service.h"

#include "clock.h"
#include "failure.h"

namespace timed {
namespace {

using Lock = std::lock_guard<std::mutex>;

// A failure of the instance is the protocol's "not available"; the text says why.
template <typename Action>
auto fromInstance(const std::string& what, Action action) -> decltype(action()) {
    try {
        // Only ManagementError becomes notAvailable; a ServiceFailure thrown by the action passes
        // through unchanged.
        return action();
    } catch (const ManagementError& e) {
        throw notAvailable(what + ": " + e.what());
    }
}

// Integer division truncates toward zero: 196608 gives "3" and -98304 gives "-1".
std::string nanosecondsText(std::int64_t scaled) { return std::to_string(scaled / 65536); }

std::unique_ptr<ManagementClient> newClient(const Supervisor& supervisor, const TimeReferenceSettings& reference,
                                            std::chrono::milliseconds timeout) {
    ManagementOptions options;
    options.serverPath = supervisor.serverSocket(reference.name);
    options.clientPath = supervisor.clientSocket(reference.name);
    options.domainNumber = domainNumberOf(reference);
    options.transportSpecific = transportSpecificOf(reference);
    options.timeout = timeout;
    return std::make_unique<ManagementClient>(options);
}

// A key that the instance answers needs it enabled and answering.
Json readMember(const TimeReferenceSettings& reference, Readings& readings, const std::string& key) {
    const std::string what = reference.name + "/" + key;
    // Keys taken from the settings are answered even for a disabled reference, without asking the
    // instance.
    if (readsInstance(key) && !reference.enabled) throw notAvailable(what + ": the time reference is disabled");
    return fromInstance(what, [&] { return readKey(reference, readings, key); });
}

}  // namespace

TimeService::TimeService(Settings settings, std::string configPath, Supervisor& supervisor,
                         std::chrono::milliseconds managementTimeout)
    : _configPath(std::move(configPath)), _supervisor(supervisor), _settings(std::move(settings)) {
    for (const TimeReferenceSettings& reference : _settings.timeReferences)
        _clients[reference.name] = newClient(supervisor, reference, managementTimeout);
}

void TimeService::startInstances() {
    const Lock hold(_mutex);
    for (const TimeReferenceSettings& reference : _settings.timeReferences)
        if (reference.enabled) _supervisor.start(reference);
}

std::string TimeService::device() const {
    const Lock hold(_mutex);
    return _settings.device;
}

bool TimeService::readOnly() const {
    const Lock hold(_mutex);
    return _settings.readOnly;
}

TimeService::Instance TimeService::instance(const std::string& name) {
    const Lock hold(_mutex);
    const TimeReferenceSettings* reference = _settings.find(name);
    if (!reference) throw notFound("Unknown time reference", name);
    // The settings are copied so the caller can use them after the lock is released. The client
    // pointer stays valid because _clients is filled only in the constructor.
    return {*reference, _clients.at(name).get()};
}

Json TimeService::member(const std::string& name, const std::string& key) {
    const Instance found = instance(name);
    Readings readings(*found.client);
    Json members(cJSON_CreateObject());
    cJSON_AddItemToObject(members.get(), key.c_str(), readMember(found.settings, readings, key).release());
    return members;
}

// Every member the type has; a disabled reference has only those of its settings.
Json TimeService::timeReference(const std::string& name) {
    const Instance found = instance(name);
    Readings readings(*found.client);
    Json members(cJSON_CreateObject());
    for (const std::string& key : keysOf(found.settings.type))
        if (found.settings.enabled || !readsInstance(key))
            cJSON_AddItemToObject(members.get(), key.c_str(), readMember(found.settings, readings, key).release());
    return members;
}

// The selected time reference is the first enabled one whose port is in the SLAVE state; its
// offset is the instance's offset from its master. An instance that does not answer is not selected.
Json TimeService::serviceAttributes() {
    std::vector<Instance> instances;
    {
        const Lock hold(_mutex);
        for (const TimeReferenceSettings& reference : _settings.timeReferences)
            instances.push_back({reference, _clients.at(reference.name).get()});
    }
    Json all(cJSON_CreateObject());
    cJSON* names = cJSON_AddArrayToObject(all.get(), "allTimeReferences");
    const Instance* selected = nullptr;
    std::int64_t offset = 0;
    for (const Instance& instance : instances) {
        cJSON_AddItemToArray(names, cJSON_CreateString(instance.settings.name.c_str()));
        // After the first selection, the loop only collects names.
        if (selected || !instance.settings.enabled) continue;
        try {
            if (instance.client->portDataSet().portState != static_cast<std::uint8_t>(PortState::Slave)) continue;
            offset = instance.client->currentDataSet().offsetFromMaster;
            selected = &instance;
        } catch (const ManagementError&) {
        }
    }
    cJSON_AddStringToObject(all.get(), "apiVersion", "1");
    const std::string clock = selected ? selected->settings.interface : std::string();
    cJSON_AddStringToObject(all.get(), "epochOffsetInNsec", std::to_string(clockNanoseconds(clock)).c_str());
    if (selected) {
        cJSON_AddStringToObject(all.get(), "selectedTrId", selected->settings.name.c_str());
        cJSON_AddStringToObject(all.get(), "selectedTrOffsetNanos", nanosecondsText(offset).c_str());
    } else {
        cJSON_AddNullToObject(all.get(), "selectedTrId");
        cJSON_AddNullToObject(all.get(), "selectedTrOffsetNanos");
    }
    return all;
}

// A value the running instance takes at run time goes through SET first, and is kept only once the
// instance took it; any other is kept and applied by restarting (starting, stopping) the instance.
void TimeService::write(const std::string& name, const std::string& key, const std::string& text) {
    const Lock writing(_writing);
    if (readOnly()) throw readOnlyFailure("the service is read-only");
    const Instance found = instance(name);
    // Changes go to a copy, so a text that fails in writeKey, checkTimeReference or the SET leaves
    // the stored settings as they were.
    TimeReferenceSettings changed = found.settings;
    const std::optional<RuntimeSet> set = writeKey(changed, key, text);
    try {
        checkTimeReference(name, changed);  // the instance's configuration file is written from it
    } catch (const SettingsError& e) {
        throw valueNotSupported(e.what());
    }
    // A disabled reference has no running instance to take a SET, so its change is only stored.
    if (set && changed.enabled) {
        ManagementClient& client = *found.client;
        fromInstance(name + "/" + key, [&] {
            if (set->id == ManagementId::Priority1) client.setPriority1(static_cast<std::uint8_t>(set->value));
            if (set->id == ManagementId::Priority2) client.setPriority2(static_cast<std::uint8_t>(set->value));
            // For PortDataSetNp, the value goes in the first field and the second is 0; for the
            // two priorities, it is cast to one byte.
            if (set->id == ManagementId::PortDataSetNp) client.setPortDataSetNp({set->value, 0});
        });
    }
    {
        const Lock hold(_mutex);
        *_settings.find(name) = changed;
    }
    if (!set) _supervisor.start(changed);
}

void TimeService::persist() {
    const Lock writing(_writing);
    if (readOnly()) throw readOnlyFailure("the service is read-only");
    Settings copy;
    {
        const Lock hold(_mutex);
        // The copy is saved without _mutex, so reads go on while the file is written. Holding
        // _writing keeps any write from changing the settings between the copy and the save.
        copy = _settings;
    }
    saveSettings(_configPath, copy);
}

}  // namespace timed
