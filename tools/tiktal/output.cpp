/*
 * Formats results and failures for the two output modes: aligned text, or cJSON trees printed
 * formatted on standard output and unformatted on standard error. The builders return new cJSON
 * nodes, which the caller must attach or free; Json owns the ones returned whole. statusJson and
 * both status reports pair statusHex with statusMessage, so a reported status carries its library
 * message. Each error report flushes standard output first, so that results already printed come
 * before the failure.
 */
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace cli {

void printTable(const std::vector<Row>& rows) {
    std::vector<std::size_t> widths;
    for (const Row& row : rows) {
        // Rows may differ in length, so the widths grow to the longest row.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i] + std::string(widths[i] - row[i].size() + 2, ' ') : row[i];
        std::cout << line << '\n';
    }
}

void printJson(const cJSON* json) {
    char* text = cJSON_Print(json);
    // cJSON_Print returns null when it cannot allocate, and that is reported as bad_alloc.
    if (!text) throw std::bad_alloc();
    std::cout << text << '\n';
    cJSON_free(text);
}

cJSON* jsonValue(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return cJSON_CreateString(text->c_str());
    if (const auto* number = std::get_if<ViInt32>(&value)) return cJSON_CreateNumber(*number);
    if (const auto* flag = std::get_if<bool>(&value)) return cJSON_CreateBool(*flag);
    // Any alternative other than a string, ViInt32 or bool is read as ViReal64.
    return cJSON_CreateNumber(std::get<ViReal64>(value));
}

cJSON* enumerationJson(const EnumerationInfo& enumeration) {
    if (!enumeration.name) return cJSON_CreateNull();
    cJSON* json = cJSON_CreateObject();
    cJSON_AddStringToObject(json, "name", enumeration.name);
    cJSON* members = cJSON_AddArrayToObject(json, "members");
    for (std::size_t i = 0; i < enumeration.count; ++i) {
        cJSON* member = cJSON_CreateObject();
        // The member is attached before it is filled, so the array owns it and frees it with json.
        cJSON_AddItemToArray(members, member);
        cJSON_AddStringToObject(member, "name", enumeration.members[i].name);
        cJSON_AddNumberToObject(member, "value", enumeration.members[i].value);
    }
    return json;
}

cJSON* jsonText(const std::string* text) { return text ? cJSON_CreateString(text->c_str()) : cJSON_CreateNull(); }

std::string statusHex(ViStatus status) {
    char text[16];
    // Negative statuses print as their 32-bit two's complement: -1 gives 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

std::string statusMessage(ViStatus status, ViStatus* result) {
    ViChar message[TIKTAL_ERROR_MESSAGE_SIZE] = "";
    // Called without a session; its own status goes only to `result`, and the message buffer is
    // returned whatever that status is.
    const ViStatus own = tiktal_error_message(VI_NULL, status, message);
    if (result) *result = own;
    return message;
}

Json statusJson(ViStatus status, const std::string* function) {
    Json json(cJSON_CreateObject());
    if (function) cJSON_AddStringToObject(json.get(), "function", function->c_str());
    cJSON_AddNumberToObject(json.get(), "status", status);
    cJSON_AddStringToObject(json.get(), "statusHex", statusHex(status).c_str());
    cJSON_AddStringToObject(json.get(), "message", statusMessage(status).c_str());
    return json;
}

namespace {

void printError(const cJSON* error) {
    char* text = cJSON_PrintUnformatted(error);
    if (!text) throw std::bad_alloc();
    std::cerr << text << std::endl;
    cJSON_free(text);
}

}  // namespace

void reportStatusError(const std::string& function, ViStatus status, bool json, Json details) {
    // Flushed first so that results already on standard output come before the failure when both
    // streams share a terminal.
    std::cout.flush();
    if (!json) {
        std::cerr << "tiktal: " << function << ": " << statusHex(status) << ' ' << statusMessage(status) << std::endl;
        for (const cJSON* record = details ? details->child : nullptr; record; record = record->next) {
            char* text = cJSON_PrintUnformatted(record);
            if (text) std::cerr << "tiktal: details: " << text << std::endl;
            cJSON_free(text);
        }
        return;
    }
    Json error = statusJson(status, &function);
    cJSON_AddBoolToObject(error.get(), "usage", false);
    // release hands the array to the error object, which frees it along with itself.
    if (details) cJSON_AddItemToObject(error.get(), "details", details.release());
    printError(error.get());
}

void reportUsageError(const std::string& message, bool json, const std::string& hint) {
    std::cout.flush();
    if (!json) {
        std::cerr << "tiktal: " << message << '\n' << (hint.empty() ? "" : hint + "\n") << std::flush;
        return;
    }
    Json error(cJSON_CreateObject());
    // Null members give a usage error the same keys as a status error, so a reader can handle both
    // with one shape.
    for (const char* name : {"function", "status", "statusHex"}) cJSON_AddNullToObject(error.get(), name);
    cJSON_AddStringToObject(error.get(), "message", message.c_str());
    cJSON_AddBoolToObject(error.get(), "usage", true);
    printError(error.get());
}

std::string isoUtc(ViUInt32 seconds, ViUInt32 nanoseconds) {
    // Days since 1970-01-01 to a civil date, counted in 400-year eras that start on 1 March.
    const long long days = seconds / 86400, rest = seconds % 86400;
    // The offset 719468 moves day 0 to the start of an era beginning on 1 March. For seconds 0: z
    // is 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthIndex 10, so day is 1,
    // month 1 and the year 369 + 1600 + 1.
    const long long z = days + 719468, era = z / 146097, dayOfEra = z - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;  // 0 is March
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the next civil year, because the era's years start in March.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%09uZ", year, month, day, rest / 3600,
                  rest / 60 % 60, rest % 60, static_cast<unsigned>(nanoseconds));
    return text;
}

}  // namespace cli
