#pragma once

#include <cstddef>
#include <string>

// The Base64 codec behind the exported util... functions. Inputs are byte
// ranges here; the exported functions decide how far a NUL-terminated text
// reaches.
namespace nimbal::util::base64 {

// Appends the padded, unwrapped Base64 form of `size` bytes at `data`.
void appendEncoded(const char* data, std::size_t size, std::string& out);

// The same for the bytes of the NUL-terminated `text`. Where `out` already
// has room (a string used again), the text is measured as it is encoded
// instead of in a pass of its own.
void appendEncodedText(const char* text, std::string& out);

// The lenient decoder, table-driven. On success `decoded` is replaced with
// the bytes; on failure it is left alone.
bool decode(const char* text, std::size_t size, std::string& decoded);

// The same for the NUL-terminated `text`, which is measured as it is decoded
// instead of in a pass of its own wherever the output has room to go: an
// empty `decoded` is filled in its own room, and one that holds something is
// replaced by a new string given the room it had (so a string used again for
// results of like size is filled once, and keeps its capacity). Without such
// room, the text is measured whole first, so that the output grows once.
bool decodeText(const char* text, std::string& decoded);

// The same rules applied one character at a time, kept as the yardstick that
// tests and the fuzz target hold the fast decoder against.
bool decodeReference(const char* text, std::size_t size, std::string& decoded);

// Decodes a NUL-terminated text (null counts as undecodable) and logs the
// failure the way every decoding entry point reports it.
bool decodeTextOrLog(const char* text, std::string& decoded);

} // namespace nimbal::util::base64
