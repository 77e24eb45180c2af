#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nimbal::test {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::vector<std::string> readLines(const std::string& path);
bool exists(const std::string& path);
void makeFolders(const std::string& path);
void removeTree(const std::string& path);
// The names in `folder` but "." and "..", in the order the system lists
// them; none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);
// The size of the item at `path`, a link not followed; -1 when there is none.
std::int64_t fileSize(const std::string& path);

} // namespace nimbal::test
