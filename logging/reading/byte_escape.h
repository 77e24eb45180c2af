#pragma once

#include <string>
#include <string_view>

namespace zuda::reading {

// Which bytes of a text are written as "\xNN".
enum class EscapeSet {
    // Bytes that are not part of well-formed UTF-8: the text becomes valid
    // UTF-8 and keeps what they were.
    InvalidUtf8,
    // Those, and the control characters (C0, DEL and C1), so that a line
    // from the log cannot move the cursor or retitle a terminal.
    InvalidUtf8AndControls,
};

std::string escapeBytes(std::string_view text, EscapeSet set);

// The same, appended to `out`.
void appendEscapedBytes(std::string& out, std::string_view text, EscapeSet set);

} // namespace zuda::reading
