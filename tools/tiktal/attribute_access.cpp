/*
 * Wraps the tiktal C interface's attribute getters and setters behind the single Value variant,
 * choosing the accessor from the AttributeType when reading and from the alternative the variant
 * holds when writing. Text results, both string attributes and the time-reference list, come
 * through fetchText. fetchText first asks for the needed size with no buffer, then fills a string
 * of that size and trims it at the first null. Every status code passes through check or
 * checkSize, so a failing call never returns a value.
 */
#include "attribute_access.h"

#include <algorithm>

#include "errors.h"

namespace cli {
namespace {

// A text output: the size query, then a buffer of that size.
template <class Call>
std::string fetchText(const char* function, Call call) {
    // The size query passes size 0 and a null buffer. A size of 0 skips the second call and yields
    // an empty string.
    const ViInt32 size = checkSize(function, call(0, nullptr));
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0) check(function, call(size, text.data()));
    // Cuts at the first null, which drops the terminator; if there is none, std::min keeps the
    // whole text rather than npos.
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

}  // namespace

std::string readString(ViSession vi, const char* item, ViAttr id) {
    return fetchText("tiktal_GetAttributeViString", [&](ViInt32 size, ViChar* buffer) {
        return tiktal_GetAttributeViString(vi, item, id, size, buffer);
    });
}

Value read(ViSession vi, const char* item, ViAttr id, AttributeType type) {
    switch (type) {
    case AttributeType::String: return readString(vi, item, id);
    case AttributeType::Int32: {
        ViInt32 value = 0;
        check("tiktal_GetAttributeViInt32", tiktal_GetAttributeViInt32(vi, item, id, &value));
        return value;
    }
    case AttributeType::Real64: {
        ViReal64 value = 0;
        check("tiktal_GetAttributeViReal64", tiktal_GetAttributeViReal64(vi, item, id, &value));
        return value;
    }
    case AttributeType::Boolean: {
        ViBoolean value = VI_FALSE;
        check("tiktal_GetAttributeViBoolean", tiktal_GetAttributeViBoolean(vi, item, id, &value));
        // Any nonzero ViBoolean counts as true, not only VI_TRUE.
        return value != VI_FALSE;
    }
    }
    // Reached only for a type outside the four named ones; the default Value is its first
    // alternative, an empty std::string.
    return {};
}

void write(ViSession vi, const char* item, ViAttr id, const Value& value) {
    // The branches test the variant's alternatives in declaration order, and the last one assumes
    // bool, the only alternative left.
    if (const auto* text = std::get_if<std::string>(&value))
        check("tiktal_SetAttributeViString", tiktal_SetAttributeViString(vi, item, id, text->c_str()));
    else if (const auto* number = std::get_if<ViInt32>(&value))
        check("tiktal_SetAttributeViInt32", tiktal_SetAttributeViInt32(vi, item, id, *number));
    else if (const auto* real = std::get_if<ViReal64>(&value))
        check("tiktal_SetAttributeViReal64", tiktal_SetAttributeViReal64(vi, item, id, *real));
    else
        check("tiktal_SetAttributeViBoolean",
              tiktal_SetAttributeViBoolean(vi, item, id, std::get<bool>(value) ? VI_TRUE : VI_FALSE));
}

std::string accessorName(AttributeType type, bool set) {
    static const char* const kTypes[] = {"String", "Int32", "Real64", "Boolean"};
    // Indexes kTypes by the enum's numeric value, so the array must keep AttributeType's order:
    // Int32 (1) with set false gives "tiktal_GetAttributeViInt32".
    return std::string(set ? "tiktal_SetAttributeVi" : "tiktal_GetAttributeVi") + kTypes[static_cast<int>(type)];
}

std::vector<std::string> referenceNames(ViSession vi) {
    const std::string text = fetchText("tiktal_GetTimeReferenceNames", [&](ViInt32 size, ViChar* buffer) {
        return tiktal_GetTimeReferenceNames(vi, size, buffer);
    });
    std::vector<std::string> names;
    // Splits on commas. For "A,B" the second find returns npos, and substr(start, npos - start)
    // takes the rest, giving {"A","B"}. Empty text gives no names, while "A," gives "A" and an
    // empty name.
    for (std::size_t start = 0; !text.empty();) {
        const std::size_t comma = text.find(',', start);
        names.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

}  // namespace cli
