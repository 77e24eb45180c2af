#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_base64.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int encodeFile(const std::string& path) {
    std::string text;
    if (!utilGetDataFromFileAndEncodeBase64(path, text)) {
        std::fprintf(stderr, "nimbal: cannot encode %s (see the log)\n", path.c_str());
        return kExitFailed;
    }
    std::printf("%s\n", text.c_str());
    return 0;
}

int decodeToFile(const std::string& text, const std::string& path) {
    // The length only has to be non-zero; the text runs to its end.
    if (!utilDecodeBase64AndCreateFileWithData(text.c_str(), static_cast<int>(text.size()) + 1,
                                               path)) {
        std::fprintf(stderr, "nimbal: cannot decode into %s\n", path.c_str());
        return kExitFailed;
    }
    return 0;
}

int runBase64(const GlobalOptions& options, const Arguments& arguments) {
    if (const int refused = refuseOptions(kBase64Command, arguments); refused != 0) {
        return refused;
    }
    const bool encode = arguments.size() == 2 && arguments[0] == "encode";
    const bool decode = arguments.size() == 3 && arguments[0] == "decode";
    if (!encode && !decode) {
        return usageError(kBase64Command);
    }
    Logger::getInstance()->setLogLevel(options.verbosity, "nimbal", nullptr);
    return encode ? encodeFile(arguments[1]) : decodeToFile(arguments[1], arguments[2]);
}

} // namespace

const Command kBase64Command{"base64", "encode FILE | decode TEXT OUTFILE",
                             "print FILE as Base64, or write the bytes of Base64 TEXT into OUTFILE",
                             "nimbal base64 encode /etc/hostname", runBase64};

} // namespace nimbal::tool
