/*
 * Resolves what the user types into an Attribute from the generated kAttributes table, and
 * converts values between command-line text and the Value variant. resolveAttribute accepts a
 * number or a name. Names go through findByName: an exact match with or without the TIKTAL_ATTR_
 * prefix, then a unique suffix, with nearestNames suggesting close names by edit distance when
 * nothing matches. parseValue tries enumeration member names, then clock identities, then
 * parseTyped by type. formatValue is the printing counterpart, with hexadecimal identifiers,
 * enumeration names and reals that read back exactly. Every mistake in user input surfaces as
 * UsageError.
 */
#include "attributes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "errors.h"

namespace cli {
namespace {

#include "commandAttributes.inc"

// nearestNames and findByName strip exactly this many characters from names when they drop the
// prefix.
constexpr const char* kPrefix = "TIKTAL_ATTR_";

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A whole decimal or 0x-hexadecimal number that fits in 32 bits.
bool parseNumber(const std::string& text, ViAttr& id) {
    // Hexadecimal needs something after "0x". "0x" alone takes the decimal path, where strtoull
    // reads "0" and stops at "x", so the end check refuses it.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // Requiring a leading digit refuses the signs and blanks that strtoull would accept, such as
    // "-1", which would otherwise wrap to a huge value.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[hex ? 2 : 0]))) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // Values above 32 bits are refused, so "4294967295" passes and "4294967296" fails. ERANGE also
    // fails, through errno.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
    id = static_cast<ViAttr>(value);
    return true;
}

Attribute fromRow(const AttributeInfo& row) {
    return {row.name, row.id, row.type, row.needsItem, row.writable, row.enumeration};
}

// Levenshtein distance of two names.
std::size_t distance(const std::string& a, const std::string& b) {
    // A single row stands in for the full matrix. Before row j is overwritten, it holds the
    // previous row's value; diagonal carries the previous row's j - 1. For example, "CLOK" against
    // "CLOCK" gives 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The names nearest to `wanted` (upper case, without the prefix): compared with each name without
// its prefix and with each end of it after a "_", as the short forms are; at most a third of the
// letters wrong.
std::string nearestNames(const std::string& wanted) {
    // The allowance is a third of the letters, at least 1: ten letters allow 3 edits. best then
    // shrinks to the closest distance found, so only the ties at that distance are kept.
    std::size_t best = std::max<std::size_t>(1, wanted.size() / 3);
    std::vector<const char*> nearest;
    for (const AttributeInfo& row : kAttributes) {
        const std::string name = std::string(row.name).substr(std::char_traits<char>::length(kPrefix));
        std::size_t own = distance(wanted, name);
        // Each tail after an underscore is also compared, so a name "A_B_C" is measured against
        // "A_B_C", "B_C" and "C", and the smallest distance counts.
        for (std::size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 1))
            own = std::min(own, distance(wanted, name.substr(at + 1)));
        if (own > best) continue;
        if (own < best) nearest.clear();
        nearest.push_back(row.name);
        best = own;
    }
    std::string names;
    // At most four names are joined, the last with " or ": two give "A or B", four give "A, B, C
    // or D".
    for (std::size_t i = 0; i < nearest.size() && i < 4; ++i)
        names += std::string(i ? (i + 1 == std::min<std::size_t>(nearest.size(), 4) ? " or " : ", ") : "") +
                 (nearest[i] + std::char_traits<char>::length(kPrefix));
    // Empty when no name is within the allowance, so the error message then has no suggestion.
    return names.empty() ? "" : ": did you mean " + names + "?";
}

// The row whose constant name is `text` with or without its prefix, else the one row that ends with
// "_" + `text`; case does not matter.
const AttributeInfo& findByName(const std::string& text) {
    const std::string wanted = upper(text);
    // Exact names are tried before suffixes, so a full name that is also the tail of another name
    // still resolves to itself.
    for (const AttributeInfo& row : kAttributes)
        if (wanted == row.name || kPrefix + wanted == row.name) return row;
    std::vector<const AttributeInfo*> matches;
    for (const AttributeInfo& row : kAttributes)
        if (!wanted.empty() && endsWith(row.name, "_" + wanted)) matches.push_back(&row);
    if (matches.size() == 1) return *matches.front();
    if (matches.empty()) {
        // The prefix is removed before suggesting, because nearestNames compares against names
        // without it.
        const std::string bare = wanted.rfind(kPrefix, 0) == 0 ? wanted.substr(std::char_traits<char>::length(kPrefix)) : wanted;
        throw UsageError("unknown attribute \"" + text + "\"" + nearestNames(bare));
    }
    std::string names;
    for (const AttributeInfo* row : matches) names += std::string(names.empty() ? "" : ", ") + row->name;
    throw UsageError("ambiguous attribute \"" + text + "\": it may be " + names);
}

AttributeType parseTypeName(const std::string& name) {
    for (AttributeType type : {AttributeType::String, AttributeType::Int32, AttributeType::Real64, AttributeType::Boolean})
        if (upper(name) == upper(typeName(type))) return type;
    throw UsageError("unknown type \"" + name + "\" (string, int32, real64 or boolean)");
}

Value parseTyped(AttributeType type, const std::string& text) {
    const auto bad = [&](const char* expected) {
        return UsageError("bad value \"" + text + "\": expected " + expected);
    };
    // strtoll and strtod skip leading blanks and take partial text; the checks refuse both.
    const bool blank = text.empty() || std::isspace(static_cast<unsigned char>(text[0]));
    char* end = nullptr;
    errno = 0;
    switch (type) {
    case AttributeType::String: return text;
    case AttributeType::Int32: {
        const long long value = blank ? 0 : std::strtoll(text.c_str(), &end, 10);
        // ERANGE from strtoll and the 32-bit bounds both fail: "2147483648" is refused.
        if (blank || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
            throw bad("a decimal integer from -2147483648 to 2147483647");
        return static_cast<ViInt32>(value);
    }
    case AttributeType::Real64: {
        const double value = blank ? 0 : std::strtod(text.c_str(), &end);
        // isfinite refuses "inf", "nan" and overflow, which strtod returns as infinity.
        if (blank || *end != '\0' || !std::isfinite(value)) throw bad("a finite real number");
        return value;
    }
    case AttributeType::Boolean:
        // Case-insensitive, so "YES" and "On" are true and "Off" is false.
        for (const char* word : {"true", "1", "yes", "on"})
            if (upper(text) == upper(word)) return true;
        for (const char* word : {"false", "0", "no", "off"})
            if (upper(text) == upper(word)) return false;
        throw bad("true, false, 1, 0, yes, no, on or off");
    }
    return text;
}

bool isClockId(const Attribute& attribute) {
    // A clock identity is recognised by its string type together with the name suffix. The same
    // name overridden to another type is treated as a plain value.
    return attribute.type == AttributeType::String && endsWith(attribute.name, "_CLOCK_ID");
}

// A clock identity, 16 hexadecimal digits in pairs separated by ":" or "-" or not at all, as
// XX:XX:XX:XX:XX:XX:XX:XX in upper case.
std::optional<std::string> canonicalClockId(const std::string& text) {
    // 16 characters are bare digits; 23 are 16 digits plus 7 separators.
    if (text.size() != 16 && text.size() != 23) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In the 23-character form, positions 2, 5, 8 and so on are separators. Each must equal
        // the one at position 2, so ":" and "-" cannot be mixed. For example,
        // "aa-bb-cc-dd-ee-ff-00-11" gives "AA:BB:CC:DD:EE:FF:00:11".
        const bool separator = text.size() == 23 && i % 3 == 2;
        if (separator ? text[i] != text[2] || (text[i] != ':' && text[i] != '-')
                      : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        if (!separator) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    std::string canonical;
    for (std::size_t i = 0; i < 16; i += 2) canonical += (i ? ":" : "") + digits.substr(i, 2);
    return canonical;
}

// The identifiers of a timing module are printed in hexadecimal, as the device list has them.
const char* hexFormat(ViAttr id) {
    // The cast to unsigned makes a negative ViInt32 print as its full 32-bit pattern.
    if (id == TIKTAL_ATTR_SERIAL_NUMBER) return "0x%08X";
    if (id == TIKTAL_ATTR_DEVICE_ID) return "0x%04X";
    return nullptr;
}

}  // namespace

const char* typeName(AttributeType type) {
    switch (type) {
    case AttributeType::String: return "string";
    case AttributeType::Int32: return "int32";
    case AttributeType::Real64: return "real64";
    case AttributeType::Boolean: return "boolean";
    }
    return "?";
}

std::vector<const AttributeInfo*> attributesOf(unsigned kinds) {
    std::vector<const AttributeInfo*> rows;
    for (const AttributeInfo& row : kAttributes)
        if (row.kinds & kinds) rows.push_back(&row);
    return rows;
}

Attribute resolveAttribute(const std::string& text, const std::string& type) {
    ViAttr id = 0;
    Attribute attribute{};
    if (!parseNumber(text, id)) {
        attribute = fromRow(findByName(text));
    } else {
        const AttributeInfo* row = nullptr;
        for (const AttributeInfo& candidate : kAttributes)
            if (candidate.id == id) row = &candidate;
        if (!row && type.empty())
            throw UsageError("attribute " + text + " is not one the command knows: give its type with --type");
        // A number the table lacks becomes an entry named by its decimal id ("0x10" gives "16"),
        // writable and without an item. Its Int32 type is a placeholder, because type is non-empty
        // on this path and replaces it below.
        attribute = row ? fromRow(*row) : Attribute{std::to_string(id), id, AttributeType::Int32, false, true, {}};
    }
    if (!type.empty()) attribute.type = parseTypeName(type);
    // Enumerations apply only to Int32, so overriding the type to another one drops the table's
    // enumeration.
    if (attribute.type != AttributeType::Int32) attribute.enumeration = {};
    return attribute;
}

void requireItem(const Attribute& attribute, bool hasItem, const std::string& how) {
    if (attribute.needsItem && !hasItem)
        throw UsageError(attribute.name + " belongs to a time reference: name it with " + how);
}

void requireWritable(const Attribute& attribute) {
    if (!attribute.writable) throw UsageError(attribute.name + " is read-only: it cannot be set");
}

std::optional<std::string> memberName(const EnumerationInfo& enumeration, ViInt32 value) {
    for (std::size_t i = 0; i < enumeration.count; ++i)
        if (enumeration.members[i].value == value) return enumeration.members[i].name;
    return std::nullopt;
}

Value parseValue(const Attribute& attribute, const std::string& text) {
    const EnumerationInfo& enumeration = attribute.enumeration;
    for (std::size_t i = 0; i < enumeration.count; ++i)
        if (upper(text) == enumeration.members[i].name) return enumeration.members[i].value;
    // Clock identities are checked before the string fallback, so text in the wrong form is
    // refused rather than passed on unchanged.
    if (isClockId(attribute)) {
        if (const auto canonical = canonicalClockId(text)) return *canonical;
        throw UsageError("bad value \"" + text + "\": expected a clock identity, 8 bytes in hexadecimal: " +
                         "XX:XX:XX:XX:XX:XX:XX:XX (or with \"-\", or without separators)");
    }
    try {
        return parseTyped(attribute.type, text);
    } catch (const UsageError&) {
        // Only attributes with an enumeration get the longer message listing its members; others
        // rethrow parseTyped's error.
        if (!enumeration.name) throw;
        std::string names;
        for (std::size_t i = 0; i < enumeration.count; ++i) names += std::string(i ? ", " : "") + enumeration.members[i].name;
        throw UsageError("bad value \"" + text + "\": expected a member of " + enumeration.name + " (" + names +
                         ") or a decimal integer");
    }
}

std::string formatValue(const Attribute& attribute, const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return isClockId(attribute) ? canonicalClockId(*text).value_or(*text) : *text;
    if (const auto* number = std::get_if<ViInt32>(&value)) {
        // Hexadecimal identifiers take precedence over any enumeration lookup.
        if (const char* format = hexFormat(attribute.id)) {
            char text[16];
            // 16 bytes holds "0x" plus 8 digits and the null.
            std::snprintf(text, sizeof text, format, static_cast<unsigned>(*number));
            return text;
        }
        const auto name = memberName(attribute.enumeration, *number);
        // A member name is appended when one exists, as in "8 (SLAVE)"; otherwise only the number
        // is printed.
        return std::to_string(*number) + (name ? " (" + *name + ")" : "");
    }
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    // The shortest of 15 or 17 significant digits that reads back as the same number.
    char text[32];
    const double real = std::get<ViReal64>(value);
    // 0.1 prints as "0.1" at 15 digits. Only when the 15-digit text reads back as a different
    // double are 17 digits used, which always read back exactly.
    std::snprintf(text, sizeof text, "%.15g", real);
    if (std::strtod(text, nullptr) != real) std::snprintf(text, sizeof text, "%.17g", real);
    return text;
}

}  // namespace cli
