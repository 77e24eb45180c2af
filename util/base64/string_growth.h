#pragma once

#include <cstddef>
#include <string>

// Growing a std::string without the zeros that resize writes first: the codec
// then writes each output byte once, instead of zeros that the kernel
// overwrites (every output line read for ownership, written, read again).
//
// How: libstdc++'s own length setter, basic_string::_M_set_length, which sets
// the length and writes the terminating NUL and which every growing member
// of std::string calls. It is private, but an explicit instantiation may name
// private members ("the usual access checking rules do not apply to names
// used to specify explicit instantiations", [temp.explicit] in C++17), and a
// friend defined by the instantiated class hands the member on; folly's
// resizeWithoutInitialization reaches the same member the same way. The
// configure-time check (cmake/NimbalStringGrowth.cmake) compiles and links
// exactly this code; where it fails (another standard library, the old
// copy-on-write string) the macro is not defined and plain resize does the
// work, zeros and all.
//
// Why not C++23's resize_and_overwrite in a file of its own compiled as
// C++23: mixing is not safe for std::string on this toolchain (GCC 12,
// libstdc++ 12). Above C++17 libstdc++ drops its `extern template class
// basic_string<char>` (bits/basic_string.tcc: "Suppress the explicit
// instantiation declarations for C++20"), so that one file would instantiate
// every std::string member it uses as weak definitions of its own, compiled
// under C++23's rules, and the linker may pick those for every C++17 file of
// the library too; and GCC 12 calls its C++20 and C++23 support experimental,
// with no ABI promise between objects built for different standards. The
// access route keeps the whole library C++17 and calls the very member that
// libstdc++.so exports (GLIBCXX_3.4.21, for amd64 and arm64 alike).
//
// Everything here has internal linkage, so that each file that includes it
// has an explicit instantiation of its own: an explicit instantiation
// definition may appear only once in a program for a template with linkage.
namespace nimbal::util::base64 {
namespace {

#if defined(NIMBAL_HAVE_STRING_LENGTH_SETTER) && defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI

using LengthSetter = void (std::string::*)(std::string::size_type);

template <LengthSetter setter> struct LengthSetterAccess {
    friend void setLengthUnchecked(std::string& text, std::size_t length) {
        (text.*setter)(length);
    }
};

template struct LengthSetterAccess<&std::string::_M_set_length>;

// Sets the length of `text` to `length`, at most its capacity, and writes the
// NUL after it; the characters up to it are left as they are.
void setLengthUnchecked(std::string& text, std::size_t length);

// Whether resizeForOverwrite leaves the new characters unwritten.
constexpr bool kResizeWritesNothing = true;

// Makes `text` `length` characters long. The characters beyond its old length
// are left unwritten: the caller writes every one of them before it reads any
// or lets the string go.
inline void resizeForOverwrite(std::string& text, std::size_t length) {
    if (length > text.capacity()) {
        text.reserve(length);
    }
    setLengthUnchecked(text, length);
}

#else

constexpr bool kResizeWritesNothing = false;

inline void resizeForOverwrite(std::string& text, std::size_t length) {
    text.resize(length);
}

#endif

} // namespace
} // namespace nimbal::util::base64
