#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbal::tool {

// The pattern of `log show --grep`: a Perl-compatible regular expression, as
// journalctl takes it (an extended regular expression reads the same, but
// for back references and bracket classes written for POSIX only), matched
// anywhere in the text. Messages are UTF-8 as a rule; bytes that are not
// match no character and break no match.
class MessagePattern {
public:
    // Nothing, with `error` telling why and where, when `pattern` is none.
    static std::optional<MessagePattern> compile(const std::string& pattern, bool ignoreCase,
                                                 std::string& error);

    bool matches(std::string_view text) const;

private:
    struct Compiled;
    explicit MessagePattern(std::shared_ptr<Compiled> compiled);
    // Shared by the copies a reading makes of its filter; one thread uses them.
    std::shared_ptr<Compiled> compiled_;
};

} // namespace nimbal::tool
