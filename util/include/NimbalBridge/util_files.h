#pragma once

#include <NimbalBridge/export.h>

#include <string>

// 1 asks for read access, every other value for write access.
enum PermissionType : int {
    PERMISSION_READ = 1,
    PERMISSION_WRITE = 2,
};

NIMBAL_EXPORT bool utilPathExists(const std::string& path);
NIMBAL_EXPORT bool utilFileExitsAtPath(const std::string& path);
NIMBAL_EXPORT bool utilFolderExitsAtPath(const std::string& path);
NIMBAL_EXPORT bool utilCreateDirectoryPath(std::string& path, bool unused);
NIMBAL_EXPORT bool utilCreateDirectoryPathWithAttributes(const char* path, unsigned int owner,
                                                         unsigned int group, unsigned short mode);
NIMBAL_EXPORT bool utilRenamePathToPath(const std::string& from, const std::string& to);
NIMBAL_EXPORT bool utilDeleteFolder(const std::string& path, bool unused1, bool unused2);
NIMBAL_EXPORT bool utilDeleteFolderIfEmpty(const std::string& path);
NIMBAL_EXPORT bool utilDeleteFileIfExitsAtPath(const std::string& path, bool unused);
NIMBAL_EXPORT bool utilFolderHasPermission(const std::string& path, const PermissionType& type);
NIMBAL_EXPORT bool utilCreateFileWithData(const void* data, int length, const std::string& path);
NIMBAL_EXPORT bool utilFlushFileBuffers(const std::string& path);
