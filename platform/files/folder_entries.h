#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nimbal::platform {

// One item met by walkFolderEntries; valid only while it is being visited.
class FolderEntry {
public:
    FolderEntry(int folderFd, const char* name, std::string_view relativePath)
        : folderFd_(folderFd), name_(name), relativePath_(relativePath) {}

    // The item's path relative to the walked folder ("a", "a/b").
    std::string_view relativePath() const { return relativePath_; }

    // True when something exists at the item with a final link followed, so
    // false for a dangling link. Costs one status query.
    bool existsFollowingLinks() const;

private:
    int folderFd_;
    const char* name_;
    std::string_view relativePath_;
};

// Visits every item below `folder` at any depth, each folder before its
// contents. Every folder is read once, item kinds come from the listing, and
// only an item whose kind the listing leaves open is asked for its status.
// Symbolic links are reported and never followed, so the walk cannot loop or
// leave `folder`; folders below are opened relative to their parent's
// descriptor. A folder below that cannot be read is skipped. False when
// `folder` itself cannot be opened.
bool walkFolderEntries(const std::string& folder,
                       const std::function<void(const FolderEntry&)>& visit);

// The same walk below the folder that the descriptor `folder` stands for
// (O_PATH will do), for a caller that reached it safely (safe_path.h).
bool walkFolderEntriesAt(int folder, const std::function<void(const FolderEntry&)>& visit);

} // namespace nimbal::platform
