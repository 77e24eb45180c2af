#pragma once

#include <NimbalBridge/export.h>

#include <string>

// Text on this platform is UTF-8 bytes in both forms, so most conversions are
// plain copies; each stays a function of its own for the host's sake.
NIMBAL_EXPORT bool utilGetStringFromNativeString(const char* native, std::string& out);
NIMBAL_EXPORT bool utilGetNativeStringFromString(const std::string& in, std::string& out);
NIMBAL_EXPORT bool utilGetNativeStringFromArray(const char* text, std::string& out);
NIMBAL_EXPORT bool utilGetNFCNativeStringFromArray(const char* utf8, std::string& out);

NIMBAL_EXPORT bool utilGetNativeStringFromInt(int value, std::string& out);
NIMBAL_EXPORT bool utilGetNativeStringFromLong(long value, std::string& out);
NIMBAL_EXPORT bool utilGetStringFromLongLong(long long value, std::string& out);

NIMBAL_EXPORT int utilGetIntFromString(const std::string& text);
NIMBAL_EXPORT int utilGetIntFromNativeString(const std::string& text);
NIMBAL_EXPORT long long utilGetLongLongFromString(const std::string& text);

NIMBAL_EXPORT bool utilStrCpy(char* dst, int dstSize, const char* src, int srcLen);
NIMBAL_EXPORT bool utilGetFilePathBaseName(const std::string& path, std::string& out);
NIMBAL_EXPORT int utilStringCompareCaseInsensitive(const char* a, const char* b);
NIMBAL_EXPORT long long utilGetCurrTime();
