#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nimbal::tool {

// The facts a command found, printed at the end as "name: value" lines or as
// one JSON object. A fact without an answer reads "unknown" or is left out
// (null in JSON), is named on standard error and makes the command fail.
class FactReport {
public:
    // `listUnknown`: the text lines include the facts without an answer.
    explicit FactReport(bool listUnknown) : listUnknown_(listUnknown) {}

    // `name` is what the text line says; `key` the JSON key, in snake_case.
    void add(const char* name, const char* key, std::optional<std::string> value);
    void add(const char* name, const char* key, std::optional<bool> value);
    // A fact without an answer whose reason is known: standard error gets
    // `why` (once for all the facts with the same reason) instead of the
    // `missing` line.
    void addUnknown(const char* name, const char* key, const std::string& why);

    // Prints the facts; 0, or kExitFailed when one had no answer. `missing`
    // says so on standard error, with the fact's name in place of "%s".
    int print(bool json, const char* command, const char* missing) const;

private:
    struct Fact {
        const char* name;
        const char* key;
        nlohmann::json value; // null: no answer
        std::string text;
        std::string why = {}; // for a fact without an answer; empty: `missing`
    };
    bool listUnknown_;
    std::vector<Fact> facts_;
};

} // namespace nimbal::tool
