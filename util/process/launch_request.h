#pragma once

#include <string>
#include <vector>

namespace nimbal::util {

// The debug lines every launch writes first: the path, then each argument
// with its zero-based index.
void logLaunchRequest(const std::string& path, const std::vector<std::string>& arguments);

// The child's whole argument vector: `program` as argv[0], then `arguments`.
std::vector<std::string> argumentVector(const std::string& program,
                                        const std::vector<std::string>& arguments);

} // namespace nimbal::util
