// Prints how the library names the program it runs in, for tests that run
// copies of this program from different folders:
//   name: <utilGetApplicationName>
//   self: <utilGetSelfPath>, or "self: (none)" when it answers false
#include <NimbalBridge/util_locations.h>

#include <cstdio>
#include <string>

int main() {
    std::string name;
    utilGetApplicationName(name);
    std::string self;
    const bool found = utilGetSelfPath(self);
    std::printf("name: %s\nself: %s\n", name.c_str(), found ? self.c_str() : "(none)");
    return 0;
}
