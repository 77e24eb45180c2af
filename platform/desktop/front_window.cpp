#include "platform/desktop/front_window.h"

#include "platform/processes/process_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbal::platform {
namespace {

constexpr auto kLookAgainAfter = std::chrono::milliseconds(100);

// _NET_ACTIVE_WINDOW source indication: a request made on the user's
// behalf, like a task bar's, which window managers honour.
constexpr long kSourceUserAction = 2;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) {
            XFree(data);
        }
    }
};
template <typename T> using XMemory = std::unique_ptr<T, XFreeDeleter>;

// Xlib's error handler is one for the whole process, and its default ends
// the process. While one of these lives, errors on our own connection (a
// window that vanished between two requests, a focus request for a window
// being unmapped) are only counted; errors of the host's connections go on
// to the handler that was installed before. One trap at a time.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : lock_(mutex()) {
        trapped().store(display);
        errors().store(0);
        previous().store(XSetErrorHandler(&ErrorTrap::handle));
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    ~ErrorTrap() {
        const XErrorHandler current = XSetErrorHandler(previous().load());
        // Someone replaced the handler meanwhile: theirs stays.
        if (current != &ErrorTrap::handle) {
            XSetErrorHandler(current);
        }
        trapped().store(nullptr);
    }

    // Waits for the server to answer every request so far; whether none of
    // them failed.
    bool syncWithoutErrors() const {
        XSync(trapped().load(), False);
        return errors().load() == 0;
    }

private:
    static int handle(Display* display, XErrorEvent* event) {
        if (display == trapped().load()) {
            errors().fetch_add(1);
            return 0;
        }
        const XErrorHandler next = previous().load();
        return next != nullptr ? next(display, event) : 0;
    }

    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::atomic<Display*>& trapped() {
        static std::atomic<Display*> display{nullptr};
        return display;
    }
    static std::atomic<XErrorHandler>& previous() {
        static std::atomic<XErrorHandler> handler{nullptr};
        return handler;
    }
    static std::atomic<int>& errors() {
        static std::atomic<int> count{0};
        return count;
    }

    std::lock_guard<std::mutex> lock_;
};

struct Atoms {
    explicit Atoms(Display* display)
        : wmPid(XInternAtom(display, "_NET_WM_PID", False)),
          activeWindow(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
          clientList(XInternAtom(display, "_NET_CLIENT_LIST", False)) {}
    Atom wmPid;
    Atom activeWindow;
    Atom clientList;
};

// The 32-bit items of a property of `type`; Xlib hands them out as longs.
std::vector<unsigned long> cardinalProperty(Display* display, Window window, Atom property,
                                            Atom type, long maxItems) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, maxItems, False, type,
                                          &actualType, &format, &count, &remaining, &raw);
    const XMemory<unsigned char> data(raw);
    if (status != Success || actualType != type || format != 32 || data == nullptr) {
        return {};
    }
    const auto* items = reinterpret_cast<const unsigned long*>(data.get());
    return std::vector<unsigned long>(items, items + count);
}

// The windows a window manager manages (EWMH _NET_CLIENT_LIST); without
// one, the top-level windows are the root window's children.
std::vector<Window> topLevelWindows(Display* display, const Atoms& atoms) {
    const Window root = DefaultRootWindow(display);
    std::vector<unsigned long> managed =
        cardinalProperty(display, root, atoms.clientList, XA_WINDOW, 1L << 16);
    if (!managed.empty()) {
        return std::vector<Window>(managed.begin(), managed.end());
    }
    Window rootReturn = None;
    Window parent = None;
    Window* raw = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &raw, &count) == 0) {
        return {};
    }
    const XMemory<Window> children(raw);
    return std::vector<Window>(children.get(), children.get() + count);
}

bool isShown(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

std::vector<Window> shownWindowsOf(Display* display, const Atoms& atoms, pid_t pid) {
    std::vector<Window> found;
    for (const Window window : topLevelWindows(display, atoms)) {
        const std::vector<unsigned long> owner =
            cardinalProperty(display, window, atoms.wmPid, XA_CARDINAL, 1);
        if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid) &&
            isShown(display, window)) {
            found.push_back(window);
        }
    }
    return found;
}

void requestActivation(Display* display, const Atoms& atoms, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms.activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourceUserAction;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = None;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// One look at the display: true once the process's shown windows have been
// brought forward. `failed` says the server refused part of the request.
bool tryBringToFront(Display* display, const Atoms& atoms, pid_t pid, bool& failed) {
    const ErrorTrap trap(display);
    const std::vector<Window> windows = shownWindowsOf(display, atoms, pid);
    if (windows.empty()) {
        // A window that vanished mid-look is just not there yet.
        trap.syncWithoutErrors();
        return false;
    }
    for (const Window window : windows) {
        requestActivation(display, atoms, window);
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    failed = !trap.syncWithoutErrors();
    return true;
}

} // namespace

bool bringProcessWindowsToFront(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const DisplayConnection display(XOpenDisplay(nullptr));
    if (!display) {
        return false;
    }
    const Atoms atoms(display.get());
    for (;;) {
        bool failed = false;
        if (tryBringToFront(display.get(), atoms, pid, failed)) {
            return !failed;
        }
        if (!processIsRunning(pid) || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookAgainAfter);
    }
}

} // namespace nimbal::platform
