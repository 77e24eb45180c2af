// A small X11 client for the bring-to-front tests: it shows one window that
// carries its process id (_NET_WM_PID), as a desktop application's window
// does, and runs until it is killed.
//
//   nimbal_x11_window PID_FILE [MAP_DELAY_MS]
//
// PID_FILE receives the process id once the window exists. With
// MAP_DELAY_MS the window is shown only that many milliseconds later, like a
// program that takes a moment to come up.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: nimbal_x11_window PID_FILE [MAP_DELAY_MS]\n");
    return 2;
}

void setOwnerProperties(Display* display, Window window) {
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    char* names[] = {host};
    XTextProperty machine{};
    if (XStringListToTextProperty(names, 1, &machine) != 0) {
        XSetWMClientMachine(display, window, &machine);
        XFree(machine.value);
    }
}

// Written under a temporary name and renamed, so a reader sees all of it.
bool writePidFile(const std::string& path) {
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
    return std::fclose(file) == 0 && std::rename(partial.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        return usage();
    }
    const long mapDelay = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "nimbal_x11_window: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 64, 48, 1,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    setOwnerProperties(display, window);
    XFlush(display);
    if (!writePidFile(argv[1])) {
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(mapDelay));
    XMapWindow(display, window);
    XFlush(display);
    for (XEvent event; XNextEvent(display, &event) == 0;) {
    }
    XCloseDisplay(display);
    return 0;
}
