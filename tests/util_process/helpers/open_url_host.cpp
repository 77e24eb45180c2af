// A host that opens one URL through the library, for the tests that run it
// with privileges of its own (set-gid). Usage: open_url_host <url>
// Exit status 0 when the URL was handed to an opener, 1 when not, 2 on
// wrong usage.

#include <NimbalBridge/util_process.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    return utilOpenURL(std::string(argv[1])) ? 0 : 1;
}
