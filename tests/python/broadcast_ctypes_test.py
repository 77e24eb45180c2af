#!/usr/bin/env python3
"""libNimbalBridge.so loaded the way a host in another language loads it.

The library is opened with ctypes, both broadcast entry points are called
(with a status and with a null one), and the messages are checked where they
arrive: at `nimbal monitor` on a private dbus-daemon. The log is checked for
the lines the library writes when it refuses a call or cannot reach a bus.

    broadcast_ctypes_test.py --library LIB --tool NIMBAL --bus-config CONF
"""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

LAUNCHER = ("/Library/Application Support/Orvane/HYDServiceManager4/lib/"
            "ServiceManager-Launcher.dylib")
BROKER = ("/Applications/Utilities/Kavelin/IPC/OrvaneIPCBroker.app/Contents/MacOS/"
          "OrvaneIPCBroker")
SIGN_IN_TYPE_4 = "nimbal4/com.orvane.kvn.KVNZELStatus"
SIGN_IN_TYPE_5 = "nimbal5/com.orvane.kvn.KVNZELStatus"
SIGN_OUT_TYPE = "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus"

# Semaphore sets the process log makes, as (path below HOME, project id).
LOG_SEMAPHORES = (("", 0x7FFFFF9B), ("/Library/Logs/Tamis.log", 11))

options = None
sandbox = None
library = None


class Sandbox:
    """A temporary HOME and system root with the broker and launcher staged."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="nimbal-python-")
        self.home = os.path.join(self.folder, "home")
        self.root = os.path.join(self.folder, "root")
        for path in (LAUNCHER, BROKER):
            staged = self.root + path
            os.makedirs(os.path.dirname(staged), exist_ok=True)
            with open(staged, "w", encoding="utf-8"):
                pass
        os.makedirs(self.home)
        os.environ["HOME"] = self.home

    def log_size(self):
        try:
            return os.path.getsize(self.log_path())
        except FileNotFoundError:
            return 0

    def log_lines_after(self, size):
        """The messages of the lines written since the log had `size` bytes."""
        with open(self.log_path(), "rb") as log:
            log.seek(size)
            text = log.read().decode("utf-8", errors="replace")
        return text.splitlines()

    def log_path(self):
        return os.path.join(self.home, "Library/Logs/Tamis.log")

    def remove(self):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.ftok.argtypes = (ctypes.c_char_p, ctypes.c_int)
        for below, project in LOG_SEMAPHORES:
            key = libc.ftok((self.home + below).encode(), project)
            if key != -1:
                semaphore_set = libc.semget(key, 0, 0)
                if semaphore_set >= 0:
                    libc.semctl(semaphore_set, 0, 0)  # IPC_RMID
        shutil.rmtree(self.folder, ignore_errors=True)


class PrivateBus:
    """dbus-daemon with the tests' system-bus-like configuration."""

    def __init__(self, folder):
        socket = os.path.join(folder, "socket")
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + options.bus_config,
             "--address=unix:path=" + socket, "--print-address", "--nofork"],
            stdout=subprocess.PIPE, encoding="utf-8")
        address = self.daemon.stdout.readline().strip()
        if not address:
            raise RuntimeError("the private dbus-daemon did not start")
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = address

    def stop(self):
        self.daemon.terminate()
        self.daemon.wait(timeout=10)
        self.daemon.stdout.close()


class Monitor:
    """`nimbal monitor` as a child process, subscribed once started."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [options.tool, "monitor", *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding="utf-8")
        said = self.process.stderr.readline()
        if "listening" not in said:
            self.process.kill()
            raise RuntimeError("nimbal monitor did not subscribe: " + said)

    def finish(self):
        output, _ = self.process.communicate(timeout=60)
        self.process.stderr.close()
        self.process.stdout.close()
        return self.process.returncode, output.splitlines()


def load_library(path):
    loaded = ctypes.CDLL(path)
    text = ctypes.c_char_p
    loaded.broadcastNimbalEvent.argtypes = (text, text, text, text, text)
    loaded.broadcastNimbalEvent.restype = ctypes.c_bool
    loaded.broadcastNimbalEventForSignout.argtypes = (text, text)
    loaded.broadcastNimbalEventForSignout.restype = ctypes.c_bool
    return loaded


def set_system_root(loaded, folder):
    """nimbal::platform::setSystemRoot takes a std::string; one is built and
    destroyed with libstdc++'s own exported constructor and destructor."""
    cxx = ctypes.CDLL("libstdc++.so.6")
    construct = cxx["_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC1EPKcRKS3_"]
    construct.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p)
    destroy = cxx["_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEED1Ev"]
    destroy.argtypes = (ctypes.c_void_p,)
    set_root = loaded["_ZN6nimbal8platform13setSystemRoot"
                      "ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"]
    set_root.argtypes = (ctypes.c_void_p,)
    set_root.restype = ctypes.c_bool
    storage = ctypes.create_string_buffer(64)  # a std::string is 32 bytes here
    allocator = ctypes.create_string_buffer(1)
    construct(ctypes.addressof(storage), folder.encode(), ctypes.addressof(allocator))
    try:
        return set_root(ctypes.addressof(storage))
    finally:
        destroy(ctypes.addressof(storage))


def count_logged(mark, message):
    return sum(1 for line in sandbox.log_lines_after(mark) if line.endswith(message))


def assert_logged(test, mark, message):
    """A line written since `mark` that ends with exactly `message`."""
    test.assertGreater(count_logged(mark, message), 0,
                       "not logged: %r in %r" % (message, sandbox.log_lines_after(mark)))


def setUpModule():
    global sandbox, library
    sandbox = Sandbox()
    library = load_library(options.library)
    if not set_system_root(library, sandbox.root):
        raise RuntimeError("the library refused the staged system root")


def tearDownModule():
    sandbox.remove()


class WithABus(unittest.TestCase):
    def setUp(self):
        self.bus = PrivateBus(tempfile.mkdtemp(dir=sandbox.folder))

    def tearDown(self):
        self.bus.stop()

    def test_sign_in_reaches_both_generations_and_sign_out_generation_5(self):
        monitor = Monitor("--count", "3", "--timeout", "30")
        self.assertTrue(library.broadcastNimbalEvent(
            b"com.orvane.setup", b"signedIn", b"KVN_Setup", b"unused", None))
        self.assertTrue(library.broadcastNimbalEventForSignout(None, b"signedOut"))
        code, lines = monitor.finish()
        sign_in = "<KVNZELStatus><Status>signedIn</Status> <CallerID>KVN_Setup</CallerID>" \
                  "</KVNZELStatus>"
        self.assertEqual(lines, [
            "4 %s %s" % (SIGN_IN_TYPE_4, sign_in),
            "5 %s %s" % (SIGN_IN_TYPE_5, sign_in),
            "5 %s <KVNSIGNOUTStatus><Status>signedOut</Status></KVNSIGNOUTStatus>"
            % SIGN_OUT_TYPE,
        ])
        self.assertEqual(code, 0)

    def test_the_callers_type_and_unescaped_texts_travel_unchanged(self):
        monitor = Monitor("--count", "2", "--timeout", "30")
        self.assertTrue(library.broadcastNimbalEvent(
            None, "a<b&c \u00e9".encode(), None, None, b"my.type"))
        code, lines = monitor.finish()
        payload = "<KVNZELStatus><Status>a<b&c \u00e9</Status> <CallerID></CallerID>" \
                  "</KVNZELStatus>"
        self.assertEqual(lines, ["4 my.type " + payload,
                                 "5 %s %s" % (SIGN_IN_TYPE_5, payload)])
        self.assertEqual(code, 0)

    def test_a_null_status_is_refused_and_nothing_is_sent(self):
        monitor = Monitor("--timeout", "2")
        mark = sandbox.log_size()
        self.assertFalse(library.broadcastNimbalEvent(b"app", None, b"KVN_Setup", None, None))
        self.assertFalse(library.broadcastNimbalEventForSignout(b"app", None))
        code, lines = monitor.finish()
        self.assertEqual((code, lines), (0, []))
        assert_logged(self, mark, "Invalid status message to broadcastNimbalEvent quitting...")
        assert_logged(self, mark,
                      "Invalid status message to broadcastSignoutNimbalEvent quitting...")


class WithoutABus(unittest.TestCase):
    def setUp(self):
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = \
            "unix:path=" + os.path.join(sandbox.folder, "no-bus-here")

    def test_the_calls_still_succeed_and_the_log_tells_why_nothing_went_out(self):
        mark = sandbox.log_size()
        self.assertTrue(library.broadcastNimbalEvent(None, b"signedIn", b"x", None, None))
        self.assertTrue(library.broadcastNimbalEventForSignout(None, b"signedOut"))
        assert_logged(self, mark, "Failed in creating nimbal dispatcher")
        # Once for the sign-in and once for the sign-out.
        self.assertEqual(count_logged(
            mark, "Unable to create instance of Nimbal5Dispatcher with error code 1"), 2)


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--bus-config", required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
