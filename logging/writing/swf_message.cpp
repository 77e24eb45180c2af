#include <NimbalBridge/logger.h>

#include <cstring>

namespace {

constexpr const char* kSeparator = "|||";
constexpr std::size_t kSeparatorLength = 3;

zuda::Log_Level levelOfName(const std::string& name) {
    static const struct {
        const char* name;
        zuda::Log_Level level;
    } kNames[] = {{"INFO", zuda::LEVEL_INFO},   {"DEBUG", zuda::LEVEL_DEBUG},
                  {"ERROR", zuda::LEVEL_ERROR}, {"WARN", zuda::LEVEL_WARN},
                  {"FATAL", zuda::LEVEL_FATAL}, {"TRACE", zuda::LEVEL_TRACE}};
    for (const auto& entry : kNames) {
        if (name == entry.name) {
            return entry.level;
        }
    }
    return zuda::LEVEL_INFO;
}

} // namespace

// "LEVEL|||Component|||Message". A text with fewer than two separators is
// still logged, never split past its end: without any separator the whole
// text is the message (level INFO, no component); with one, the part before
// it is the level name and the rest the message, with no component.
void Logger::parseMessageFromSwf(const std::string& text, zuda::Log_Level& level,
                                 std::string& componentText, std::string& message) {
    const auto first = text.find(kSeparator);
    if (first == std::string::npos) {
        level = zuda::LEVEL_INFO;
        componentText.clear();
        message = text;
        return;
    }
    level = levelOfName(text.substr(0, first));
    const auto afterFirst = first + kSeparatorLength;
    const auto second = text.find(kSeparator, afterFirst);
    if (second == std::string::npos) {
        componentText.clear();
        message = text.substr(afterFirst);
        return;
    }
    componentText = text.substr(afterFirst, second - afterFirst);
    message = text.substr(second + kSeparatorLength);
}

void Logger::logSimpleMessage(const char* text) {
    if (text == nullptr) {
        return;
    }
    zuda::Log_Level level = zuda::LEVEL_INFO;
    std::string componentText;
    std::string message;
    parseMessageFromSwf(text, level, componentText, message);
    sendMessageToZUDALogger(level, sessionId.c_str(), domain.c_str(), subDomain.c_str(),
                            componentText.c_str(), "", "", message.c_str());
}
