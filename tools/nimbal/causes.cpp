/*
 * Finds out why a file operation failed by probing the file system before it runs. The checks
 * return an empty Cause when nothing stands in the way, or else a finished sentence built from
 * errno. runCheckedOperation parses the line, starts logging, keeps the precheck's Cause and then
 * calls the operation whatever that Cause says, so a probe can only supply the wording and never
 * stops the work.
 */
#include "nimbal/causes.h"

#include "nimbal/command_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
