#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_base64.h>
#include <NimbalBridge/util_files.h>

#include "platform/base/descriptor_io.h"
#include "platform/base/unique_fd.h"
#include "platform/text/utf8_check.h"
#include "util/base64/codec.h"
#include "util/native_utils_log.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::util::base64 {

bool decodeTextOrLog(const char* text, std::string& decoded) {
    if (text == nullptr || !decodeText(text, decoded)) {
        Logger::getInstance()->logInfo(kLogComponent, "Failed to decode from base 64.");
        return false;
    }
    return true;
}

} // namespace nimbal::util::base64

using nimbal::util::kLogComponent;

// The length only has to be non-zero: the text always runs to its NUL.
bool utilEncodeDataInBase64(const char* data, int length, std::string& out) {
    if (data == nullptr || length == 0) {
        Logger::getInstance()->logInfo(kLogComponent,
                                       "Invalid arguments to utilEncodeDataInBase64.");
        return false;
    }
    try {
        nimbal::util::base64::appendEncodedText(data, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool utilDecodeBase64Data(const char* text, int length, std::string& out) {
    if (text == nullptr || length == 0) {
        Logger::getInstance()->logInfo(kLogComponent, "Invalid arguments to utilDecodeBase64Data.");
        return false;
    }
    try {
        return nimbal::util::base64::decodeTextOrLog(text, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// Reads the whole file; on failure `error` says why. Only a regular file is
// read: a FIFO could block for ever and a device could give bytes without
// end, so opening neither waits for a writer nor takes a controlling
// terminal, and what the descriptor turns out to be decides.
bool readWholeFile(const std::string& path, std::string& content, std::string& error) {
    const nimbal::platform::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (const nimbal::platform::Status read = nimbal::platform::readToEnd(fd.get(), content);
        !read.ok()) {
        error = std::strerror(read.error);
        return false;
    }
    return true;
}

bool readUtf8Text(const std::string& path, std::string& text, std::string& error) {
    if (!readWholeFile(path, text, error)) {
        return false;
    }
    if (!nimbal::platform::isValidUtf8(text)) {
        error = "the file is not valid UTF-8 text";
        return false;
    }
    return true;
}

void logReadFailure(const char* error, const std::string& path) {
    Logger::getInstance()->logFatal(
        kLogComponent, "GetDataFromFile. Get String error %s. From file %s", error, path.c_str());
}

bool encodeFileText(const std::string& path, std::string& out) {
    // A final symbolic link is followed: what counts is what it names.
    if (!utilFileExitsAtPath(path) && !utilFolderExitsAtPath(path)) {
        Logger::getInstance()->logFatal(kLogComponent, "GetDataFromFile. File %s does not exist.",
                                        path.c_str());
        return false;
    }
    std::string text;
    std::string error;
    if (!readUtf8Text(path, text, error)) {
        logReadFailure(error.c_str(), path);
        return false;
    }
    // The text is handed on as a NUL-terminated string, so it ends at its
    // first NUL.
    nimbal::util::base64::appendEncoded(text.data(), std::strlen(text.c_str()), out);
    return true;
}

} // namespace

bool utilGetDataFromFileAndEncodeBase64(const std::string& path, std::string& out) {
    try {
        return encodeFileText(path, out);
    } catch (const std::bad_alloc&) {
        // Unwinding has already given back what the attempt held.
    }
    try {
        logReadFailure("out of memory", path);
    } catch (const std::bad_alloc&) {
        // Not even the report fits; the result still tells.
    }
    return false;
}

// A null text cannot decode: it gets the same report and result as a text
// that does not decode, and no file is written.
bool utilDecodeBase64AndCreateFileWithData(const char* text, int /*length*/,
                                           const std::string& path) {
    std::string bytes;
    try {
        if (!nimbal::util::base64::decodeTextOrLog(text, bytes)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The file writer takes an int count; more bytes than that cannot be
    // written whole, so nothing is written.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return utilCreateFileWithData(bytes.data(), static_cast<int>(bytes.size()), path);
}

namespace {

constexpr unsigned int kLeaveAlone = 0xFFFFFFFFU;
constexpr unsigned short kFolderMode = 0775;

std::string filePathIn(const std::string& folder, const char* fileName) {
    std::string name;
    if (fileName != nullptr && *fileName != '\0') {
        name = fileName;
    } else {
        utilGetUUIDString(name);
    }
    return folder + "/" + name;
}

bool createFileWithBase64Data(const void* text, int length, const std::string& folder,
                              const char* fileName, std::string& outPath) {
    const auto* base64 = static_cast<const char*>(text);
    std::string path = filePathIn(folder, fileName);
    if (base64 == nullptr) {
        // Reported like any text that does not decode, before the folder is
        // touched.
        return utilDecodeBase64AndCreateFileWithData(base64, length, path);
    }
    if (!utilCreateDirectoryPathWithAttributes(folder.c_str(), kLeaveAlone, kLeaveAlone,
                                               kFolderMode) ||
        !utilDecodeBase64AndCreateFileWithData(base64, length, path)) {
        return false;
    }
    outPath = std::move(path);
    return true;
}

} // namespace

bool utilCreateTempFileAtFolderWithBase64Data(const void* text, int length, std::string& folder,
                                              const char* fileName, std::string& outPath) {
    try {
        return createFileWithBase64Data(text, length, folder, fileName, outPath);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
