#include "nimbal/fact_report.h"

#include "nimbal/commands.h"
#include "nimbal/json_output.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace nimbal::tool {

void FactReport::add(const char* name, const char* key, std::optional<std::string> value) {
    facts_.push_back(
        {name, key, value ? nlohmann::json(*value) : nlohmann::json(), value ? *value : "unknown"});
}

void FactReport::add(const char* name, const char* key, std::optional<bool> value) {
    facts_.push_back({name, key, value ? nlohmann::json(*value) : nlohmann::json(),
                      value ? (*value ? "yes" : "no") : "unknown"});
}

void FactReport::addUnknown(const char* name, const char* key, const std::string& why) {
    facts_.push_back({name, key, nlohmann::json(), "unknown", why});
}

int FactReport::print(bool json, const char* command, const char* missing) const {
    bool complete = true;
    nlohmann::json object = nlohmann::json::object();
    std::vector<std::string> reasons;
    for (const Fact& fact : facts_) {
        if (fact.value.is_null()) {
            std::string said = fact.why;
            if (said.empty()) {
                said = missing;
                said.replace(said.find("%s"), 2, fact.name);
            }
            if (std::find(reasons.begin(), reasons.end(), said) == reasons.end()) {
                std::fprintf(stderr, "nimbal: %s: %s\n", command, said.c_str());
                reasons.push_back(said);
            }
            complete = false;
        }
        if (json) {
            object[fact.key] = fact.value;
        } else if (listUnknown_ || !fact.value.is_null()) {
            std::printf("%s: %s\n", fact.name, fact.text.c_str());
        }
    }
    if (json) {
        printJsonLine(object);
    }
    return complete ? 0 : kExitFailed;
}

} // namespace nimbal::tool
