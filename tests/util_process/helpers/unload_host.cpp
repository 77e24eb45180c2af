// A host that loads the shared library by hand, starts a program through it
// that outlives the library's stay in the process, and unloads it again.
// Usage: unload_host <libNimbalBridge.so> <program>
// Exit status 0 when the host lived on after the program ended; 2 when the
// library or its function could not be had, 3 when the launch failed.

#include <NimbalBridge/util_process.h>

#include <chrono>
#include <dlfcn.h>
#include <string>
#include <thread>

namespace {

// utilLaunchApplication(const std::string&) as the C++ ABI names it.
constexpr const char* kLaunchApplication =
    "_Z21utilLaunchApplicationRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";

using LaunchApplication = decltype(&utilLaunchApplication);

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return 2;
    }
    const auto launch = reinterpret_cast<LaunchApplication>(::dlsym(library, kLaunchApplication));
    if (launch == nullptr) {
        return 2;
    }
    const bool started = launch(std::string(argv[2]));
    ::dlclose(library);
    if (!started) {
        return 3;
    }
    // The program ends while we wait; whatever of the library still runs
    // then must not have gone with the unload.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return 0;
}
