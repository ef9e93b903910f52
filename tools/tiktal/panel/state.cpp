// The session the panel keeps, and its state as GET /api/state gives it.
#include "api.h"
#include "attribute_access.h"
#include "client/horlo_uri.h"
#include "sessions/session.h"
#include "support/casefold.h"

namespace panel {

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Sync: return "sync";
    case Kind::Module: return "module";
    case Kind::Trace: return "trace";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

Kind kindOf(const std::string& resource) {
    // The test resource name, in any letter case, opens a trace session; a horlo URI opens a sync
    // session; anything else opens a module session.
    if (support::equalsIgnoringCase(resource, tiktal::kTestResourceName)) return Kind::Trace;
    return horloUtils::isHorloUri(resource) ? Kind::Sync : Kind::Module;
}

PanelState::PanelState(const std::string& name, bool onlyRead, StderrCapture* lines)
    : resource(name), kind(kindOf(name)), readOnly(onlyRead), capture(lines), session(name, false) {}

cJSON* valueJson(const cli::Attribute& attribute, const cli::Value& value) {
    cJSON* json = cJSON_CreateObject();
    // Only string values go through formatValue; numbers, flags and all other values go through
    // jsonValue.
    const auto* text = std::get_if<std::string>(&value);
    // A clock identity as the command prints it; other values as they are.
    cJSON_AddItemToObject(json, "value", text ? cJSON_CreateString(cli::formatValue(attribute, value).c_str())
                                              : cli::jsonValue(value));
    // For an attribute with an enumeration, a ViInt32 value also gets the member's name when
    // cli::memberName finds one.
    if (const auto* number = std::get_if<ViInt32>(&value))
        if (const auto name = cli::memberName(attribute.enumeration, *number))
            cJSON_AddStringToObject(json, "name", name->c_str());
    return json;
}

// The item as the log shows it in the arguments, before the attribute's name: "TR1" gives
// "\"TR1\", " and null gives "VI_NULL, ".
std::string quoted(const char* item) { return item ? "\"" + std::string(item) + "\", " : "VI_NULL, "; }

cli::Value readAttribute(PanelState& state, const cli::Attribute& attribute, const char* item) {
    // Each read is its own logged call, so one GET /api/state adds one log entry for each
    // attribute it reads.
    return state.call(cli::accessorName(attribute.type, false), quoted(item) + attribute.name,
                      [&] { return cli::read(state.session.vi(), item, attribute.id, attribute.type); });
}

namespace {

// Looks an attribute up by its id written in decimal, with no item.
cli::Attribute known(ViAttr id) { return cli::resolveAttribute(std::to_string(id), ""); }

// The attributes of `kind` that belong to a time reference (item) or not, by short name; a
// failure in the attribute's place, but for an attribute that a reference's type lacks: left out.
cJSON* valuesJson(PanelState& state, unsigned kind, const char* item) {
    cJSON* values = cJSON_CreateObject();
    for (const cli::AttributeInfo* row : cli::attributesOf(kind)) {
        // Rows that need an item are read only for a reference, and the other rows only without
        // one.
        if (row->needsItem != (item != VI_NULL)) continue;
        const cli::Attribute attribute = known(row->id);
        // The JSON key is the attribute's name without the TIKTAL_ATTR_ prefix.
        const char* name = row->name + std::char_traits<char>::length("TIKTAL_ATTR_");
        try {
            cJSON_AddItemToObject(values, name, valueJson(attribute, readAttribute(state, attribute, item)));
        } catch (const cli::StatusError& error) {
            // A type mismatch is skipped only for a reference. Any other failure, or a mismatch
            // without an item, is kept as {"error": ...} under the attribute's key.
            if (item && error.status == tiktalerr_trTypeMismatch) continue;
            cJSON_AddItemToObject(cJSON_AddObjectToObject(values, name), "error", cli::statusJson(error.status).release());
        }
    }
    return values;
}

cJSON* referenceJson(PanelState& state, const std::string& name) {
    const char* item = name.c_str();
    // Unlike in valuesJson, these reads are not caught: a failure here propagates out of
    // referenceJson and syncState.
    const auto text = [&](ViAttr id) { return std::get<std::string>(readAttribute(state, known(id), item)); };
    const auto flag = [&](ViAttr id) { return std::get<bool>(readAttribute(state, known(id), item)); };
    cJSON* json = cJSON_CreateObject();
    cJSON_AddStringToObject(json, "name", item);
    cJSON_AddStringToObject(json, "type", text(TIKTAL_ATTR_TIME_REFERENCE_TYPE).c_str());
    cJSON_AddBoolToObject(json, "enabled", flag(TIKTAL_ATTR_TIME_REFERENCE_ENABLED));
    cJSON_AddBoolToObject(json, "selected", flag(TIKTAL_ATTR_TIME_REFERENCE_SELECTED));
    cJSON_AddItemToObject(json, "values", valuesJson(state, cli::kSync, item));
    return json;
}

void addTime(PanelState& state, cJSON* json) {
    ViUInt32 seconds = 0, nanoseconds = 0;
    ViUInt16 fraction = 0;
    state.call("tiktal_GetTime", "", [&] {
        // cli::check turns a failing status into a StatusError, which call() logs under this
        // function before rethrowing it.
        cli::check("tiktal_GetTime", tiktal_GetTime(state.session.vi(), &seconds, &nanoseconds, &fraction));
    });
    cJSON* time = cJSON_AddObjectToObject(json, "time");
    cJSON_AddNumberToObject(time, "seconds", seconds);
    cJSON_AddNumberToObject(time, "nanoseconds", nanoseconds);
    cJSON_AddStringToObject(time, "utc", cli::isoUtc(seconds, nanoseconds).c_str());
}

}  // namespace

cli::Json syncState(PanelState& state) {
    cli::Json json(cJSON_CreateObject());
    cJSON_AddBoolToObject(json.get(), "ok", true);
    addTime(state, json.get());
    const std::string selected =
        std::get<std::string>(readAttribute(state, known(TIKTAL_ATTR_SELECTED_TIME_REFERENCE), VI_NULL));
    // An empty name means no reference is selected: both fields are null and the offset is not
    // read.
    if (selected.empty()) {
        cJSON_AddNullToObject(json.get(), "selected");
        cJSON_AddNullToObject(json.get(), "selectedOffsetNs");
    } else {
        const cli::Attribute offset = known(TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET_NS);
        cJSON_AddStringToObject(json.get(), "selected", selected.c_str());
        cJSON_AddNumberToObject(json.get(), "selectedOffsetNs", std::get<ViReal64>(readAttribute(state, offset, VI_NULL)));
    }
    const std::vector<std::string> names =
        state.call("tiktal_GetTimeReferenceNames", "", [&] { return cli::referenceNames(state.session.vi()); });
    cJSON* references = cJSON_AddArrayToObject(json.get(), "references");
    for (const std::string& name : names) cJSON_AddItemToArray(references, referenceJson(state, name));
    return json;
}

cli::Json moduleState(PanelState& state) {
    cli::Json json(cJSON_CreateObject());
    cJSON_AddBoolToObject(json.get(), "ok", true);
    cJSON_AddItemToObject(json.get(), "values", valuesJson(state, cli::kModule, VI_NULL));
    cJSON* routes = cJSON_AddArrayToObject(json.get(), "routes");
    // The routes come from state.routes, the panel's own record, and not from a read of the
    // library.
    for (const Route& route : state.routes) {
        cJSON* entry = cJSON_CreateObject();
        cJSON_AddItemToArray(routes, entry);
        // A route is a clock route when route.clock is set, and a trigger route otherwise.
        cJSON_AddStringToObject(entry, "kind", route.clock ? "clock" : "trigger");
        cJSON_AddStringToObject(entry, "src", route.src.c_str());
        cJSON_AddStringToObject(entry, "dest", route.dest.c_str());
        cJSON_AddBoolToObject(entry, "invert", route.invert);
        cJSON_AddStringToObject(entry, "syncClock", route.syncClock.c_str());
    }
    return json;
}

}  // namespace panel
