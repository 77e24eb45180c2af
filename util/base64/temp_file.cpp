/*
 * Decodes Base64 text into a file in a given folder, making the folder first when it is missing.
 * The public function only turns an allocation failure into false; the helpers above it choose the
 * path, make the folder, then decode and write, and the first step to fail ends the call.
 */
#include <NimbalBridge/util_base64.h>
#include <NimbalBridge/util_files.h>

#include <new>

namespace {

constexpr unsigned int kLeaveAlone = 0xFFFFFFFFU;
constexpr unsigned short kFolderMode = 0775;

std::string filePathIn(const std::string& folder, const char* fileName) {
    std::string name;
    // A null or empty name is replaced by UUID text, so the file lands at the folder, a slash and
    // the UUID.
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
    // Set only once the file is written, so a failed call leaves the caller's outPath as it was.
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
