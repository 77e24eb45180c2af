#pragma once

#include "platform/base/sys_result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace nimbal::platform {

// Writes every byte, going on after short writes and interruptions. EIO
// when the system took nothing and said nothing.
Status writeAll(int fd, const char* data, std::size_t size);

// One read(2), repeated while a signal interrupts it: how many bytes came,
// 0 at the end.
Result<std::size_t> readRetrying(int fd, char* buffer, std::size_t size);

// Appends what `fd` holds up to its end to `content`. EFBIG once more than
// `limit` bytes came.
Status readToEnd(int fd, std::string& content, std::size_t limit = SIZE_MAX);

} // namespace nimbal::platform
