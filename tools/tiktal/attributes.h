// Attributes by name, and values parsed and printed by attribute type and enumeration.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tiktal/tiktal.h>

#include "enumerations.h"

namespace cli {

// The value type of an attribute, which picks the accessor of the C interface.
enum class AttributeType { String, Int32, Real64, Boolean };

// The kinds of session, as bits: a time service (sync://), a local timing module, the call-tracing session.
enum SessionKind : unsigned { kSync = 1, kModule = 2, kTrace = 4 };

// The enumeration whose numbers an Int32 attribute reads and writes; name null for a plain number.
struct EnumerationInfo {
    const char* name = nullptr;
    const tiktal::EnumerationMember* members = nullptr;
    std::size_t count = 0;
};

// One row of the generated attribute table (commandAttributes.inc).
struct AttributeInfo {
    const char* name;
    ViAttr id;
    AttributeType type;
    bool needsItem;  // the attribute needs a time-reference name as terminalName
    bool writable;
    unsigned kinds;  // SessionKind bits: the sessions that have the attribute
    EnumerationInfo enumeration;
};

// The attribute a command works on: a row of the table, or a bare number with a type given by the user.
struct Attribute {
    std::string name;  // the constant name, or the number in decimal when the table lacks it
    ViAttr id;
    AttributeType type;
    bool needsItem;
    bool writable;  // an attribute the table lacks may be written: the library decides
    EnumerationInfo enumeration;
};

// Alternatives in the order of AttributeType.
using Value = std::variant<std::string, ViInt32, ViReal64, bool>;

// The rows of the table that a session of one of `kinds` has, in table order.
std::vector<const AttributeInfo*> attributesOf(unsigned kinds);

// Finds `text` (constant name, name without TIKTAL_ATTR_, unique short form, or number); `typeName`
// ("" or one of string, int32, real64, boolean) overrides the table's type and is needed for a
// number that the table lacks. Throws UsageError, naming the nearest names of an unknown one.
Attribute resolveAttribute(const std::string& text, const std::string& typeName);

// Usage errors: an attribute of a time reference without one (`how` says how to name it), a
// read-only attribute to be set.
void requireItem(const Attribute& attribute, bool hasItem, const std::string& how);
void requireWritable(const Attribute& attribute);

// Parses a value given on the command line for `attribute`: a member name of its enumeration (in
// any case) or a number; a clock identity in the form formatValue prints. Throws UsageError.
Value parseValue(const Attribute& attribute, const std::string& text);

const char* typeName(AttributeType type);
// The value as the command prints it: an enumeration member as "8 (SLAVE)", identifiers of a
// timing module (serial number, device identifier) in hexadecimal, clock identities as
// XX:XX:XX:XX:XX:XX:XX:XX.
std::string formatValue(const Attribute& attribute, const Value& value);
// The name of the member with `value`, if the enumeration has one.
std::optional<std::string> memberName(const EnumerationInfo& enumeration, ViInt32 value);

}  // namespace cli
