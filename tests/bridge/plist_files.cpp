/*
 * Turns property lists built in memory into files for the tests. writePreferenceFile wraps its
 * value in a dictionary and passes that to writePlistFile, which serializes the tree, frees it and
 * writes the bytes.
 */
#include "plist_files.h"

#include "support/files.h"

#include <cstdlib>
#include <memory>

namespace nimbal::test {
namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

} // namespace

void writePlistFile(const std::string& path, plist_t root, PlistFormat format) {
    // Frees the whole tree on return, so a caller must not use root afterwards.
    const std::unique_ptr<void, PlistFree> owned(root);
    char* data = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::Xml) {
        plist_to_xml(root, &data, &length);
    } else {
        plist_to_bin(root, &data, &length);
    }
    const std::unique_ptr<char, FreeText> text(data);
    makeFolders(path.substr(0, path.rfind('/')));
    // The length is passed because binary lists contain zero bytes.
    writeFile(path, std::string(text.get(), length));
}

void writePreferenceFile(const std::string& path, const std::string& key, plist_t value,
                         PlistFormat format) {
    plist_t root = plist_new_dict();
    // The dictionary now owns value, which is freed along with root.
    plist_dict_set_item(root, key.c_str(), value);
    writePlistFile(path, root, format);
}

} // namespace nimbal::test
