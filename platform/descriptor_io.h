#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace nimbal::platform {

// Writes every byte, going on after short writes and interruptions. On
// failure errno says why (EIO when the system took nothing and said nothing).
bool writeAll(int fd, const char* data, std::size_t size);

// One read(2), repeated while a signal interrupts it.
ssize_t readRetrying(int fd, char* buffer, std::size_t size);

// Appends what `fd` holds up to its end to `content`. False, with errno set,
// on a read error, or with EFBIG once more than `limit` bytes came.
bool readToEnd(int fd, std::string& content, std::size_t limit = SIZE_MAX);

} // namespace nimbal::platform
