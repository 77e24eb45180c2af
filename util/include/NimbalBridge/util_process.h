#pragma once

#include <NimbalBridge/export.h>

#include <string>
#include <vector>

// Starting programs. The program is a path; each element of `arguments` is
// handed to it as one argument, and no shell ever sees them.

// Runs the tool at `path` in the folder that holds it, with its standard
// output and error discarded. With `waitForExit` the call returns once the
// tool has ended and `exitCode` holds its exit status (the signal number when
// a signal ended it), `aux` untouched; without, it returns at once with
// `exitCode` and `aux` set to 0. The last argument has no effect.
NIMBAL_EXPORT bool utilCreateProcessWithReturnCode(const std::string& path,
                                                   const std::vector<std::string>& arguments,
                                                   unsigned long& aux, bool waitForExit,
                                                   unsigned long& exitCode, bool unused);

// Starts the program at `path`. With `bringToFront` its window is brought to
// the front of the screen, waiting up to 10 seconds for it to appear. Without,
// a non-null `threadRoutine` runs on a new thread with the child's process id
// as its argument.
NIMBAL_EXPORT bool utilCreateProcess(const std::string& path,
                                     const std::vector<std::string>& arguments, bool bringToFront,
                                     void* (*threadRoutine)(void*));

// Starts the program at `path` without arguments.
NIMBAL_EXPORT bool utilLaunchApplication(const std::string& path);

// Opens the absolute URL `url` ("scheme:rest") with the user's default
// handler (xdg-open); true when the handler could be started.
NIMBAL_EXPORT bool utilOpenURL(const std::string& url);
