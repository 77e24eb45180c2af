# Whether a std::string can be grown without writing zeros first, through the
# standard library's own length setter (see util/base64/string_growth.h for
# how and why). The check compiles and links what the header does; where it
# fails, NIMBAL_HAVE_STRING_LENGTH_SETTER stays undefined and the codec
# resizes its strings the ordinary way. -DNIMBAL_STRING_LENGTH_SETTER=OFF
# skips the check, so that the ordinary way can be built and tested too.
option(NIMBAL_STRING_LENGTH_SETTER "Grow the codec's strings through libstdc++'s length setter where it can be reached" ON)

if(NIMBAL_STRING_LENGTH_SETTER)
    include(CheckCXXSourceCompiles)
    # The check is a macro, which reads its code once more as CMake: the code
    # holds no double quote and no backslash.
    set(_nimbal_string_growth_source [=[
#include <cstddef>
#include <string>
#if !defined(__GLIBCXX__) || !_GLIBCXX_USE_CXX11_ABI
#error not the string of libstdc++ with its C++11 layout
#endif
namespace {
using LengthSetter = void (std::string::*)(std::string::size_type);
template <LengthSetter setter>
struct LengthSetterAccess {
    friend void setLengthUnchecked(std::string& text, std::size_t length) {
        (text.*setter)(length);
    }
};
template struct LengthSetterAccess<&std::string::_M_set_length>;
void setLengthUnchecked(std::string& text, std::size_t length);
}
int main() {
    std::string text(3, 'a');
    text.reserve(64);
    setLengthUnchecked(text, 40);
    return text.size() == 40 && text.c_str()[40] == 0 ? 0 : 1;
}
]=])
    check_cxx_source_compiles("${_nimbal_string_growth_source}" NIMBAL_HAVE_STRING_LENGTH_SETTER)
endif()

if(NIMBAL_HAVE_STRING_LENGTH_SETTER)
    target_compile_definitions(nimbal_options INTERFACE NIMBAL_HAVE_STRING_LENGTH_SETTER=1)
endif()
