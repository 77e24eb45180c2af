#include <NimbalBridge/nimbal_message5.h>

#include <string>

namespace orvane::nimbal::api5 {

struct SuiteMessage::Content {
    std::string type;
    std::string payload;
};

const char* const SuiteMessage::TYPE_PREFIX = "nimbal5/";

SuiteMessage::SuiteMessage(const char* type) : content_(std::make_unique<Content>()) {
    if (type != nullptr) {
        content_->type = type;
    }
}

SuiteMessage::~SuiteMessage() = default;

void SuiteMessage::SetPayload(const char* payload) {
    content_->payload = payload != nullptr ? payload : "";
}

const char* SuiteMessage::GetType() const {
    return content_->type.c_str();
}

const char* SuiteMessage::GetPayload() const {
    return content_->payload.c_str();
}

} // namespace orvane::nimbal::api5
