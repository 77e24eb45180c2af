#pragma once

#include <plist/plist.h>

#include <string>

namespace nimbal::test {

enum class PlistFormat { Xml, Binary };

// Writes a property list of one dictionary {key: value} to `path`, making
// its folders. Takes `value` over.
void writePreferenceFile(const std::string& path, const std::string& key, plist_t value,
                         PlistFormat format);

// Writes `root` as it is, for files whose top level is not a dictionary.
void writePlistFile(const std::string& path, plist_t root, PlistFormat format);

} // namespace nimbal::test
