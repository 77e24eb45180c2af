#pragma once

#include <cstddef>
#include <string_view>

namespace zuda::detail {

// Where a message longer than `limit` bytes is cut: at `limit`, or, when the
// message is UTF-8 and `limit` falls inside a character, before that
// character, so that the line holds no partial one. A message that is not
// UTF-8 (a byte sequence that is no character before the cut, or a partial
// character at the cut that the bytes after it do not complete) is cut at
// `limit` as ever. `text` holds the message or at least its first `limit`
// + 3 bytes, which shows the whole of a character cut at `limit`.
std::size_t messageCut(std::string_view text, std::size_t limit);

} // namespace zuda::detail
