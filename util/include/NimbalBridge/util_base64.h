#pragma once

#include <NimbalBridge/export.h>

#include <string>

// Base64 (standard alphabet, "=" padding, no line breaks) and the file
// operations built on it. Texts and data are NUL-terminated: `length` must be
// non-zero where it is checked, but the bytes used are those before the first
// NUL.

// Appends the Base64 form of `data` to `out`. False for null data or a zero
// length.
NIMBAL_EXPORT bool utilEncodeDataInBase64(const char* data, int length, std::string& out);

// Replaces `out` with the bytes of `text`. The decoder skips bytes outside
// "+", "/" and 0x30 to 0x7A, and goes on after a padded group. False, with
// `out` unchanged, for null text, a zero length or text that does not decode.
NIMBAL_EXPORT bool utilDecodeBase64Data(const char* text, int length, std::string& out);

// Decodes `text` into the file at `path`, replacing it atomically. False for
// null text, text that does not decode, or a failed write.
NIMBAL_EXPORT bool utilDecodeBase64AndCreateFileWithData(const char* text, int length,
                                                         const std::string& path);

// Creates `folder` if needed and decodes `text` into folder/fileName, or into
// a file named by a new UUID when `fileName` is null or empty. On success
// `outPath` is the file's path.
NIMBAL_EXPORT bool utilCreateTempFileAtFolderWithBase64Data(const void* text, int length,
                                                            std::string& folder,
                                                            const char* fileName,
                                                            std::string& outPath);

// Appends the Base64 form of the UTF-8 text file at `path` to `out`. False
// when nothing is there or the file cannot be read as UTF-8 text.
NIMBAL_EXPORT bool utilGetDataFromFileAndEncodeBase64(const std::string& path, std::string& out);

// Replaces `out` with a new random UUID in upper case (8-4-4-4-12).
NIMBAL_EXPORT bool utilGetUUIDString(std::string& out);

// Creates the folder /tmp/<new UUID> and sets `out` to its path.
NIMBAL_EXPORT bool utilCreateAndGetTempFolderPath(std::string& out);
