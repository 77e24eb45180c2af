#pragma once

#include <map>
#include <string>
#include <sys/types.h>

namespace nimbal::test {

// A user's attack on root's work in that user's tree, as it happens: a
// process of the user swaps two of its names with renameat2(RENAME_EXCHANGE)
// as fast as it can, until the object goes. Typically one name is a folder
// that root works in and the other a link to a folder of root's.
class ExchangeLoop {
public:
    ExchangeLoop(uid_t user, const std::string& first, const std::string& second);
    ~ExchangeLoop();
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;

    // False when the user's process could not start swapping.
    bool running() const;

private:
    pid_t pid_ = -1;
};

// Every item below `folder` (itself included), each with its type, mode,
// owner, size, link count, change time and content (a checksum for files, the
// text for links): two manifests differ when anything was created, written,
// truncated, chowned, moved or deleted in between.
std::map<std::string, std::string> treeManifest(const std::string& folder);

} // namespace nimbal::test
