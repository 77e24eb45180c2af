#include "platform/ownership.h"

#include <cerrno>
#include <fts.h>
#include <memory>
#include <unistd.h>

namespace nimbal::platform {
namespace {

struct FtsCloser {
    void operator()(FTS* stream) const { ::fts_close(stream); }
};
using UniqueFts = std::unique_ptr<FTS, FtsCloser>;

// No change of the working folder, no status of items that are not folders,
// links not followed, one device, whiteouts reported.
constexpr int kWalkOptions = FTS_NOCHDIR | FTS_NOSTAT | FTS_PHYSICAL | FTS_XDEV | FTS_WHITEOUT;

} // namespace

bool walkTreeOnOneDevice(const std::string& root,
                         const std::function<void(const char* path)>& visit) {
    std::string rootCopy = root;
    char* roots[] = {rootCopy.data(), nullptr};
    const UniqueFts stream(::fts_open(roots, kWalkOptions, nullptr));
    if (!stream) {
        return false;
    }
    while (const FTSENT* entry = ::fts_read(stream.get())) {
        if (entry->fts_path != nullptr) {
            visit(entry->fts_path);
        }
    }
    return true;
}

int changeItemOwner(const char* path, unsigned int user, unsigned int group) {
    return ::lchown(path, user, group) == 0 ? 0 : errno;
}

} // namespace nimbal::platform
