#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"
#include "nimbal/input.h"

#include <NimbalBridge/util_base64.h>

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <string>

namespace nimbal::tool {
namespace {

// The library's encoder stops at the first NUL and its file encoder takes
// UTF-8 text only, so the tool encodes the raw bytes itself.
std::string encoded(const std::string& bytes) {
    // Every started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a NUL. Five
    // bytes need 4 * 2 + 1 = 9; the call returns 8, and the resize below drops the NUL. Empty
    // input leaves an empty text.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

int encodeFile(const std::string& path) {
    std::string bytes;
    if (const Cause cause = readWhole(path, bytes)) {
        return failure(kBase64Command, *cause);
    }
    // Keeps both lengths within int: with a 32-bit int the limit is 1610612733 bytes, which encode
    // to 2147483644 characters.
    if (bytes.size() > INT_MAX / 4 * 3) {
        return failure(kBase64Command, causeText("cannot encode", path, EFBIG));
    }
    const Cause cause = writeStandardOutput(encoded(bytes) + "\n");
    return cause ? failure(kBase64Command, *cause) : 0;
}

// The text operand, or standard input for "-".
Cause textOf(const std::string& operand, std::string& text) {
    if (operand != "-") {
        text = operand;
        return std::nullopt;
    }
    return readWhole("-", text);
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The library passes over what it cannot decode, so a text without a single
// Base64 character "decodes" to nothing. Only a text of white space alone is
// nothing on purpose (an empty file, encoded).
bool holdsBase64OrNothing(const std::string& text) {
    return std::any_of(text.begin(), text.end(), isBase64Character) ||
           std::all_of(text.begin(), text.end(), isWhiteSpace);
}

int decodeText(const std::string& operand, const std::string& path) {
    std::string text;
    if (const Cause cause = textOf(operand, text)) {
        return failure(kBase64Command, *cause);
    }
    if (text.size() >= INT_MAX) {
        return failure(kBase64Command, causeText("cannot decode", "the text", EFBIG));
    }
    if (!holdsBase64OrNothing(text)) {
        return failure(kBase64Command, "cannot decode: the text holds no Base64 character "
                                       "(A-Z, a-z, 0-9, + or /)");
    }
    // The length only has to be non-zero; the text runs to its end.
    const int length = static_cast<int>(text.size()) + 1;
    std::string bytes;
    if (!utilDecodeBase64Data(text.c_str(), length, bytes)) {
        return failure(kBase64Command, "cannot decode: the text is no Base64");
    }
    if (path == "-") {
        const Cause cause = writeStandardOutput(bytes);
        return cause ? failure(kBase64Command, *cause) : 0;
    }
    const Cause cause = checkWritableParent("cannot write into", path);
    if (!utilDecodeBase64AndCreateFileWithData(text.c_str(), length, path)) {
        return failure(kBase64Command, cause ? *cause : "cannot write '" + path + "'");
    }
    return 0;
}

int runBase64(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kBase64Command, arguments, status);
    if (!line) {
        return status;
    }
    const Arguments& operands = line->operands();
    // This parseCommandLine call is given no operand count, because the two forms differ: encode
    // has 2 operands and decode 3. An unknown word or a wrong count leaves both flags false and
    // ends in the usage error.
    const bool encode = operands.size() == 2 && operands[0] == "encode";
    const bool decode = operands.size() == 3 && operands[0] == "decode";
    if (!encode && !decode) {
        return usageError(kBase64Command);
    }
    startLogging(options);
    return encode ? encodeFile(operands[1]) : decodeText(operands[1], operands[2]);
}

} // namespace

const Command kBase64Command{
    "base64",
    "encode FILE | decode TEXT OUTFILE",
    "print FILE as Base64, or write the bytes of Base64 TEXT into OUTFILE; \"-\"\n"
    "reads FILE or TEXT from standard input and writes OUTFILE to standard output.\n"
    "FILE is read as raw bytes: the library's own file encoder refuses files that\n"
    "are not UTF-8 text, so the tool encodes the bytes itself. A TEXT that holds no\n"
    "Base64 character at all, or that does not decode, is refused (status 1); one of\n"
    "white space alone writes an empty OUTFILE",
    "nimbal base64 encode /etc/hostname",
    runBase64,
    {},
    {offerWords({"encode", "decode"}), offerFiles()}};

} // namespace nimbal::tool
