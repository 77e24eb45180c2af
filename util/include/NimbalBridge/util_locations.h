#pragma once

#include <NimbalBridge/export.h>

#include <string>

// Where the suite's pieces live. Every function answers through its output
// argument and leaves it as it was when it returns false.

// The machine-wide Application Support folder. Missing folders are created.
NIMBAL_EXPORT bool utilGetSystemApplicationSupportFolderPath(std::string& path);

// The suite's own folder in the local Application Support folder, without a
// trailing slash: ".../Application Support/Orvane".
NIMBAL_EXPORT bool utilGetTRQPath(std::string& path);

// The application manager's folder in the local Utilities folder, with a
// trailing slash: ".../Applications/Utilities/Kavelin/".
NIMBAL_EXPORT bool utilGetKVNInstallPath(std::string& path);

// The local Applications folder.
NIMBAL_EXPORT bool utilGetApplicationsPath(std::string& path);

// The setup component's working folder, ending in "/Orvane/ZUDA/Tamis/": the
// first of the console user's ~/Applications, ~/Library/Application Support,
// a fresh folder under /tmp and a fresh folder in the home folder where it
// could be created and written. Nothing is created. False when none could.
NIMBAL_EXPORT bool utilGetUSFPath(std::string& path);

// The parent path of `tamisPath` (the folder above "Tamis" for a working
// folder path). Always true.
NIMBAL_EXPORT bool utilGetUSfPathFromTamisPath(const std::string& tamisPath, std::string& path);

// The name of the running program: its application folder's name ("Foo.app")
// inside one, otherwise the executable's file name. Always true.
NIMBAL_EXPORT bool utilGetApplicationName(std::string& name);

// The folder the running program is installed in: the folder holding its
// application folder, otherwise the folder holding the executable.
NIMBAL_EXPORT bool utilGetSelfPath(std::string& path);

// Replaces `path` with its parent path. False, and `path` unchanged, when it
// is not valid UTF-8.
NIMBAL_EXPORT bool utilRemoveFileSpec(std::string& path);

// True when the process could create whatever is missing of `path` and write
// there: the nearest item that exists on it (the path itself or its closest
// existing ancestor, a final link followed) is readable, writable and
// searchable, or for a file executable, with the effective ids. A leading "~"
// stands for the effective user's home folder. `existingPath` is then that
// item's path. A relative path is looked up from the working folder and gives
// false when none of its leading components exists. Nothing is created.
NIMBAL_EXPORT bool utilIsCreatableWritablePath(const char* path, std::string& existingPath);
