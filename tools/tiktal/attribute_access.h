// Attributes read and written through the accessor of their type, and the time-reference names:
// the calls of the C interface that the subcommands and the panel share. Each throws StatusError.
#pragma once

#include <string>
#include <vector>

#include <tiktal/tiktal.h>

#include "attributes.h"

namespace cli {

std::string readString(ViSession vi, const char* item, ViAttr id);
Value read(ViSession vi, const char* item, ViAttr id, AttributeType type);
void write(ViSession vi, const char* item, ViAttr id, const Value& value);
// The accessor that reads or writes an attribute of `type`: "tiktal_GetAttributeViInt32".
std::string accessorName(AttributeType type, bool set);

std::vector<std::string> referenceNames(ViSession vi);

}  // namespace cli
