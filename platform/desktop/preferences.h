#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// What kind of value a preference holds. Only strings carry their text: the
// callers refuse every other kind.
enum class PreferenceKind { String, Number, Boolean, Array, Dictionary, Data, Date, Other };

struct PreferenceValue {
    PreferenceKind kind = PreferenceKind::Other;
    std::string text; // the value when kind is String, else empty
};

// The value under `key` in the preferences of the application `appId`:
// <home>/Library/Preferences/<appId>.plist of the effective user first, then
// /Library/Preferences/<appId>.plist under the system root. The first file
// that holds the key wins; an unreadable or malformed file holds nothing.
// Nothing when no file holds the key, or `appId` is empty or has a "/".
std::optional<PreferenceValue> appPreferenceValue(const std::string& appId, const std::string& key);

// The value under `key` in the text of one preference file, XML or binary;
// nothing when the text is malformed, too deeply nested, or holds no such key.
std::optional<PreferenceValue> preferenceValueInContent(const std::string& content,
                                                        const std::string& key);

} // namespace nimbal::platform
