#include "platform/processes/process_state.h"

#include <fstream>
#include <string>

namespace nimbal::platform {

bool processIsRunning(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // "pid (name) state ...": the name may itself hold blanks and
    // parentheses, so the state follows the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) {
        return false;
    }
    const char state = line[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

} // namespace nimbal::platform
