#pragma once

#include <NimbalBridge/export.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <sys/time.h>

// The framework's own small helpers for time stamps, formatting, paths and
// files. Each reports failure through its result only.
namespace zuda {

NIMBAL_EXPORT void getCurrentTime(struct timeval& now);
NIMBAL_EXPORT bool getDatetime(std::string& text);
// printf into `buffer` with a limit of size - 1: at most size - 2 characters
// and a NUL. Without an argument list the buffer is left alone and 0 returned.
NIMBAL_EXPORT int getLogMessage(char* buffer, int size, const char* format, va_list* args);
NIMBAL_EXPORT std::string getStringFromInt(int value);

NIMBAL_EXPORT bool getTempPath(std::string& logsFolder);
NIMBAL_EXPORT bool getUserFolder(std::string& home);
NIMBAL_EXPORT bool getUserFolderPath(std::string& home);

NIMBAL_EXPORT bool changeFileExtension(std::string& path, const char* extension);
NIMBAL_EXPORT bool appendPath(std::string& path, const char* component);
NIMBAL_EXPORT bool removeLastPathComponent(std::string& path);
NIMBAL_EXPORT bool addFileExtension(std::string& path, const char* extension);
NIMBAL_EXPORT bool getFileExtension(const std::string& path, std::string& extension);
NIMBAL_EXPORT bool removeFileExtension(std::string& path);
NIMBAL_EXPORT bool getFilePathBaseName(const std::string& path, std::string& name);
NIMBAL_EXPORT bool isFileName(const char* text);

NIMBAL_EXPORT bool createDirectoryPath(const std::string& path);
NIMBAL_EXPORT bool fileExistsAtPath(const std::string& path);
NIMBAL_EXPORT bool folderExitsAtPath(const std::string& path);
NIMBAL_EXPORT bool renamePathToPath(const std::string& from, const std::string& to);
NIMBAL_EXPORT bool getFileSize(const std::string& path, std::int64_t& size);
NIMBAL_EXPORT bool copyContentOfFileToFile(const std::string& source,
                                           const std::string& destination);

NIMBAL_EXPORT bool utilGetCurrentOSVersion(long& major, long& minor, long& patch);

} // namespace zuda
