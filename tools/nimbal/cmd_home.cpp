#include "nimbal/commands.h"

#include <NimbalBridge/util_user_folder.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runHome(const GlobalOptions& /*options*/, const Arguments& arguments) {
    if (const int refused = refuseOptions(kHomeCommand, arguments); refused != 0) {
        return refused;
    }
    if (!arguments.empty()) {
        return usageError(kHomeCommand);
    }
    std::string home;
    utilGetUserFolderPath(home);
    std::printf("%s\n", home.c_str());
    return 0;
}

} // namespace

const Command kHomeCommand{"home", "", "print the console user's home folder", "nimbal home",
                           runHome};

} // namespace nimbal::tool
