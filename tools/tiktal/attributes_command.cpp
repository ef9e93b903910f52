// tiktal attributes: the attributes the command knows, from the tables it was built with.
#include <iostream>
#include <set>

#include "attributes.h"
#include "commands.h"
#include "errors.h"
#include "output.h"

namespace cli {
namespace {

// This order fixes the order of the names in kindNames and in the JSON sessionKinds arrays.
const std::pair<SessionKind, const char*> kKinds[] = {{kSync, "sync"}, {kModule, "module"}, {kTrace, "trace"}};

unsigned parseKind(const std::string& text) {
    // With no kind given, all three bits are set, so every row of the table is listed.
    if (text.empty()) return kSync | kModule | kTrace;
    for (const auto& [kind, name] : kKinds)
        if (text == name) return kind;
    throw UsageError("unknown session kind \"" + text + "\" (sync, module or trace)");
}

std::string kindNames(unsigned kinds) {
    std::string names;
    for (const auto& [kind, name] : kKinds)
        if (kinds & kind) names += (names.empty() ? "" : ",") + std::string(name);
    return names;
}

const char* access(const AttributeInfo& row) { return row.writable ? "read-write" : "read"; }

void printJsonList(const std::vector<const AttributeInfo*>& rows) {
    // The Json wrapper holds the array. Each object is added to the array as soon as it is
    // created, so it belongs to the array before it is filled.
    Json array(cJSON_CreateArray());
    for (const AttributeInfo* row : rows) {
        cJSON* object = cJSON_CreateObject();
        cJSON_AddItemToArray(array.get(), object);
        cJSON_AddStringToObject(object, "attribute", row->name);
        cJSON_AddNumberToObject(object, "id", row->id);
        cJSON_AddStringToObject(object, "type", typeName(row->type));
        cJSON_AddStringToObject(object, "access", access(*row));
        cJSON_AddBoolToObject(object, "needsItem", row->needsItem);
        cJSON* kinds = cJSON_AddArrayToObject(object, "sessionKinds");
        for (const auto& [kind, name] : kKinds)
            if (row->kinds & kind) cJSON_AddItemToArray(kinds, cJSON_CreateString(name));
        // The row's enumeration is added to the object under "enumeration", built by
        // enumerationJson.
        cJSON_AddItemToObject(object, "enumeration", enumerationJson(row->enumeration));
    }
    printJson(array.get());
}

// The table, then the members of each enumeration it names, once.
void printTextList(const std::vector<const AttributeInfo*>& rows) {
    std::vector<Row> table{{"ATTRIBUTE", "ID", "TYPE", "ACCESS", "ITEM", "SESSIONS", "ENUMERATION"}};
    std::vector<const EnumerationInfo*> enumerations;
    // named dedupes enumerations by name, so one shared by several rows is listed once, in order
    // of first use.
    std::set<std::string> named;
    for (const AttributeInfo* row : rows) {
        const char* enumeration = row->enumeration.name;
        table.push_back({row->name, std::to_string(row->id), typeName(row->type), access(*row),
                         row->needsItem ? "yes" : "no", kindNames(row->kinds), enumeration ? enumeration : "-"});
        if (enumeration && named.insert(enumeration).second) enumerations.push_back(&row->enumeration);
    }
    printTable(table);
    for (const EnumerationInfo* enumeration : enumerations) {
        std::cout << '\n' << enumeration->name << ':';
        for (std::size_t i = 0; i < enumeration->count; ++i)
            std::cout << ' ' << enumeration->members[i].name << '=' << enumeration->members[i].value;
    }
    // The closing newline is printed only when enumeration lines followed the table.
    if (!enumerations.empty()) std::cout << '\n';
}

}  // namespace

void attributesCommand(const Options& options) {
    // Rows are filtered by session kind, then printed as JSON or as a text table, never both.
    const std::vector<const AttributeInfo*> rows = attributesOf(parseKind(options.sessionKind));
    if (options.json) printJsonList(rows);
    else printTextList(rows);
}

}  // namespace cli
