#include "platform/processes/executable_form.h"

#include "platform/base/unique_fd.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

// e_machine is the 16-bit field after e_ident and e_type, in the file's own
// byte order; both ELF classes keep it at the same offset.
constexpr std::size_t kMachineOffset = EI_NIDENT + 2;

std::uint16_t machineField(const unsigned char* header) {
    const unsigned char low = header[kMachineOffset];
    const unsigned char high = header[kMachineOffset + 1];
    if (header[EI_DATA] == ELFDATA2MSB) {
        return static_cast<std::uint16_t>((low << 8) | high);
    }
    return static_cast<std::uint16_t>((high << 8) | low);
}

bool isSixtyFourBitMachine(std::uint16_t machine) {
    return machine == EM_X86_64 || machine == EM_PPC64 || machine == EM_AARCH64;
}

} // namespace

bool isSixtyFourBitExecutable(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    unsigned char header[kMachineOffset + 2] = {};
    if (!file ||
        ::pread(file.get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return false;
    }
    const bool knownByteOrder = header[EI_DATA] == ELFDATA2LSB || header[EI_DATA] == ELFDATA2MSB;
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_CLASS] != ELFCLASS64 ||
        !knownByteOrder) {
        return false;
    }
    return isSixtyFourBitMachine(machineField(header));
}

bool mainExecutableIsSixtyFourBit() {
    return isSixtyFourBitExecutable("/proc/self/exe");
}

} // namespace nimbal::platform
