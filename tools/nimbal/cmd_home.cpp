/*
 * Asks the library for the console user's home folder and prints it, or fails when there is none.
 */
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_user_folder.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runHome(const GlobalOptions& /*options*/, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kHomeCommand, arguments, 0, status);
    if (!line) {
        return status;
    }
    std::string home;
    utilGetUserFolderPath(home);
    // The answer is judged by the string alone, so `home` has to start out empty for this test to
    // work.
    if (home.empty()) {
        return failure(kHomeCommand, "no home folder found for the console user");
    }
    std::printf("%s\n", home.c_str());
    return 0;
}

} // namespace

const Command kHomeCommand{"home", "", "print the console user's home folder", "nimbal home",
                           runHome};

} // namespace nimbal::tool
