/*
 * File helpers for the tests: writeFile and makeFolders throw when they cannot open or create
 * their target, the readers return empty results.
 */
#pragma once

#include <string>
#include <vector>

namespace nimbal::test {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::vector<std::string> readLines(const std::string& path);
bool exists(const std::string& path);
void makeFolders(const std::string& path);
void removeTree(const std::string& path);

} // namespace nimbal::test
