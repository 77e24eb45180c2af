#pragma once

#include <NimbalBridge/export.h>

#include <string>

NIMBAL_EXPORT bool utilEncodeDataInBase64(const char* data, int length, std::string& out);
NIMBAL_EXPORT bool utilDecodeBase64Data(const char* text, int length, std::string& out);
NIMBAL_EXPORT bool utilDecodeBase64AndCreateFileWithData(const char* text, int length,
                                                         const std::string& path);
NIMBAL_EXPORT bool utilCreateTempFileAtFolderWithBase64Data(const void* text, int length,
                                                            std::string& folder,
                                                            const char* fileName,
                                                            std::string& outPath);
NIMBAL_EXPORT bool utilGetDataFromFileAndEncodeBase64(const std::string& path, std::string& out);
NIMBAL_EXPORT bool utilGetUUIDString(std::string& out);
NIMBAL_EXPORT bool utilCreateAndGetTempFolderPath(std::string& out);
