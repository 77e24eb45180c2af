#include "nimbal/causes.h"

#include "nimbal/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nimbal::tool {

std::string causeText(const std::string& verb, const std::string& path, int error) {
    return verb + " '" + path + "': " + std::strerror(error);
}

Cause checkPresent(const std::string& verb, const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling link passes here while checkReadable would answer
    // ENOENT for it.
    if (::lstat(path.c_str(), &status) != 0) {
        return causeText(verb, path, errno);
    }
    return std::nullopt;
}

Cause checkReadable(const std::string& verb, const std::string& path) {
    struct stat status {};
    // The second call runs only when stat succeeded, so errno belongs to whichever call failed.
    // AT_EACCESS asks for the effective user, whose rights decide a real open.
    if (::stat(path.c_str(), &status) != 0 ||
        ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
        return causeText(verb, path, errno);
    }
    // A folder can pass the R_OK test, so it is turned away by type.
    if (S_ISDIR(status.st_mode)) {
        return causeText(verb, path, EISDIR);
    }
    return std::nullopt;
}

Cause checkWritableFolder(const std::string& verb, const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return causeText(verb, folder, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return causeText(verb, folder, ENOTDIR);
    }
    // Adding a name takes write and search permission on the folder together.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return causeText(verb, folder, errno);
    }
    return std::nullopt;
}

Cause checkWritableParent(const std::string& verb, const std::string& path) {
    std::string parent = path;
    // "/tmp/a/" becomes "/tmp/a", whose parent is "/tmp"; the size test keeps a lone "/" from
    // becoming empty.
    while (parent.size() > 1 && parent.back() == '/') {
        parent.pop_back();
    }
    const std::size_t slash = parent.rfind('/');
    // "notes.txt" gives ".", "/notes.txt" gives "/" and "/tmp/a" gives "/tmp".
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    return checkWritableFolder(verb, parent);
}

Cause checkCreatableIn(const std::string& verb, const std::string& path) {
    std::string existing = withSingleSlashes(path);
    struct stat status {};
    for (;;) {
        while (existing.size() > 1 && existing.back() == '/') {
            existing.pop_back();
        }
        const std::size_t slash = existing.rfind('/');
        existing = slash == std::string::npos ? "." : slash == 0 ? "/" : existing.substr(0, slash);
        if (::lstat(existing.c_str(), &status) == 0 || errno != ENOENT || existing == "." ||
            existing == "/") {
            break;
        }
    }
    return checkWritableFolder(verb, existing);
}

std::string withSingleSlashes(const std::string& path) {
    std::string single;
    for (const char c : path) {
        if (c != '/' || single.empty() || single.back() != '/') {
            single += c;
        }
    }
    return single;
}

std::string absolutePath(const std::string& path) {
    std::string whole = path;
    if (path.empty() || path[0] != '/') {
        std::vector<char> folder(4096);
        while (::getcwd(folder.data(), folder.size()) == nullptr) {
            if (errno != ERANGE) {
                return path;
            }
            folder.resize(folder.size() * 2);
        }
        whole = std::string(folder.data()) + "/" + path;
    }
    // Component by component, leaving out "." and empty ones.
    std::string clean;
    for (std::size_t start = 0; start <= whole.size();) {
        const std::size_t end = std::min(whole.find('/', start), whole.size());
        const std::string component = whole.substr(start, end - start);
        if (!component.empty() && component != ".") {
            clean += "/" + component;
        }
        start = end + 1;
    }
    return clean.empty() ? "/" : clean;
}

Cause findProgram(const std::string& name, std::string& path) {
    if (name.empty()) {
        return causeText("cannot start", name, ENOENT);
    }
    if (name.find('/') != std::string::npos) {
        path = name;
        if (Cause missing = checkPresent("cannot start", name)) {
            return missing;
        }
        if (::faccessat(AT_FDCWD, name.c_str(), X_OK, AT_EACCESS) != 0) {
            return causeText("cannot start", name, errno);
        }
        return std::nullopt;
    }
    std::string folders;
    if (const char* variable = std::getenv("PATH"); variable != nullptr) {
        folders = variable;
    } else {
        folders.resize(::confstr(_CS_PATH, nullptr, 0));
        ::confstr(_CS_PATH, folders.data(), folders.size());
        folders.resize(std::strlen(folders.c_str()));
    }
    // As execvp: a file found but not executable makes the reason EACCES
    // unless a later folder has one that is.
    int reason = ENOENT;
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end == start ? "." : folders.substr(start, end - start);
        start = end + 1;
        std::string candidate = folder;
        candidate += '/';
        candidate += name;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
            continue;
        }
        if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0 &&
            S_ISREG(status.st_mode)) {
            path = candidate;
            return std::nullopt;
        }
        reason = EACCES;
    }
    return "cannot start '" + name + "': " + std::strerror(reason) + " (looked in PATH)";
}

Cause firstCause(std::initializer_list<std::function<Cause()>> checks) {
    for (const auto& check : checks) {
        if (Cause cause = check()) {
            return cause;
        }
    }
    return std::nullopt;
}

int runCheckedOperation(const Command& command, const GlobalOptions& options,
                        const Arguments& arguments, std::size_t operandCount,
                        const std::function<Cause(const Arguments&)>& precheck,
                        const std::function<bool(const Arguments&)>& operation,
                        const std::function<std::string(const Arguments&)>& what) {
    int status = 0;
    const auto line = parseCommandLine(command, arguments, operandCount, status);
    if (!line) {
        return status;
    }
    const Arguments& operands = line->operands();
    startLogging(options);
    const Cause cause = precheck(operands);
    if (operation(operands)) {
        return 0;
    }
    // errno after the call is no reason: the library writes its log records
    // after the failing step.
    return failure(command, cause ? *cause : what(operands) + " (the log tells more)");
}

} // namespace nimbal::tool
