#include "nimbal/message_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

namespace nimbal::tool {

struct MessagePattern::Compiled {
    struct FreeCode {
        void operator()(pcre2_code* pattern) const { pcre2_code_free(pattern); }
    };
    struct FreeMatchData {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };
    std::unique_ptr<pcre2_code, FreeCode> code;
    std::unique_ptr<pcre2_match_data, FreeMatchData> matchData;
};

MessagePattern::MessagePattern(std::shared_ptr<Compiled> compiled)
    : compiled_(std::move(compiled)) {}

std::optional<MessagePattern> MessagePattern::compile(const std::string& pattern, bool ignoreCase,
                                                      std::string& error) {
    // UTF-8 as the writer writes it; the records of a log may hold any byte,
    // which PCRE2 then takes as matching nothing rather than as an error.
    const std::uint32_t options =
        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (ignoreCase ? PCRE2_CASELESS : 0U);
    int code = 0;
    PCRE2_SIZE offset = 0;
    auto compiled = std::make_shared<Compiled>();
    compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       options, &code, &offset, nullptr));
    if (!compiled->code) {
        std::array<PCRE2_UCHAR, 256> text{};
        pcre2_get_error_message(code, text.data(), text.size());
        error = reinterpret_cast<const char*>(text.data()) + std::string(" at offset ") +
                std::to_string(offset);
        return std::nullopt;
    }
    // Compiled to machine code where the platform allows it; matched by the
    // interpreter where it does not.
    (void)pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE);
    compiled->matchData.reset(pcre2_match_data_create_from_pattern(compiled->code.get(), nullptr));
    if (!compiled->matchData) {
        error = "out of memory";
        return std::nullopt;
    }
    return MessagePattern(std::move(compiled));
}

bool MessagePattern::matches(std::string_view text) const {
    return pcre2_match(compiled_->code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                       text.size(), 0, 0, compiled_->matchData.get(), nullptr) >= 0;
}

} // namespace nimbal::tool
