// A host program built against the installed library.
#include <NimbalBridge/util_user_folder.h>

#include <cstdio>
#include <string>

int main() {
    std::string home;
    utilGetUserFolderPath(home);
    std::printf("%s\n", home.c_str());
    return home.empty() ? 1 : 0;
}
