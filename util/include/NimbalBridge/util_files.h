#pragma once

#include <NimbalBridge/export.h>

#include <string>

// 1 asks for read access, every other value for write access.
enum PermissionType : int {
    PERMISSION_READ = 1,
    PERMISSION_WRITE = 2,
};

// Existence: utilPathExists does not follow a final symbolic link (a dangling
// link exists); the other two follow it. What lies only behind a link that
// may not be followed (another user's link in /tmp, say) does not exist.
NIMBAL_EXPORT bool utilPathExists(const std::string& path);
NIMBAL_EXPORT bool utilFileExitsAtPath(const std::string& path);
NIMBAL_EXPORT bool utilFolderExitsAtPath(const std::string& path);

// Creates the folder and every missing ancestor. An owner and group other than
// 0xFFFFFFFF are applied, with the exact mode, to the folder and to each
// ancestor the call creates.
NIMBAL_EXPORT bool utilCreateDirectoryPath(std::string& path, bool unused);
NIMBAL_EXPORT bool utilCreateDirectoryPathWithAttributes(const char* path, unsigned int owner,
                                                         unsigned int group, unsigned short mode);

NIMBAL_EXPORT bool utilRenamePathToPath(const std::string& from, const std::string& to);

// Removals never follow a symbolic link inside what they remove.
NIMBAL_EXPORT bool utilDeleteFolder(const std::string& path, bool unused1, bool unused2);
NIMBAL_EXPORT bool utilDeleteFolderIfEmpty(const std::string& path);
NIMBAL_EXPORT bool utilDeleteFileIfExitsAtPath(const std::string& path, bool unused);

NIMBAL_EXPORT bool utilFolderHasPermission(const std::string& path, const PermissionType& type);

// Writes the whole file atomically: a reader sees the old file or the new one.
NIMBAL_EXPORT bool utilCreateFileWithData(const void* data, int length, const std::string& path);
NIMBAL_EXPORT bool utilFlushFileBuffers(const std::string& path);
