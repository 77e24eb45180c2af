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

// The same rules applied one character at a time, kept as the yardstick that
// tests and the fuzz target hold the fast decoder against.
bool decodeReference(const char* text, std::size_t size, std::string& decoded);

// Decodes a NUL-terminated text (null counts as undecodable) and logs the
// failure the way every decoding entry point reports it.
bool decodeTextOrLog(const char* text, std::string& decoded);

} // namespace nimbal::util::base64
