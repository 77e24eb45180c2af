/*
 * Checks which files count as 64-bit executables, using ELF headers built in memory and written to
 * a fresh folder, and then asks the same of the running program. The headers vary in class, byte
 * order and machine, because the answer depends on all three together.
 */
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_system_info.h>

#include "platform/processes/executable_form.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <string>
#include <sys/stat.h>

namespace {

using nimbal::platform::isSixtyFourBitExecutable;
using nimbal::test::freshFolder;
using nimbal::test::writeFile;

// The first 64 bytes of an ELF file: identification, type, machine.
std::string elfHeader(unsigned char elfClass, unsigned char byteOrder, unsigned machine) {
    std::string header(64, '\0');
    header.replace(0, SELFMAG, ELFMAG);
    header[EI_CLASS] = static_cast<char>(elfClass);
    header[EI_DATA] = static_cast<char>(byteOrder);
    header[EI_VERSION] = EV_CURRENT;
    header[16] = ET_EXEC;
    // The two bytes of the machine number follow the file's byte order. EM_X86_64 is 62 (0x3E), so
    // a little-endian header holds 3E 00 at offsets 18 and 19, and a big-endian one holds 00 3E.
    const auto low = static_cast<char>(machine & 0xFF);
    const auto high = static_cast<char>(machine >> 8);
    header[18] = byteOrder == ELFDATA2MSB ? high : low;
    header[19] = byteOrder == ELFDATA2MSB ? low : high;
    return header;
}

TEST(ExecutableForm, CountsOnlyTheSixtyFourBitFormsOfThreeMachines) {
    struct Case {
        const char* name;
        std::string content;
        bool sixtyFourBit;
    };
    // The shifted machine number 0x3E00, stored big-endian, gives the same bytes 3E 00 as a
    // little-endian x86-64 header, so a reader that ignored the byte order field would wrongly
    // accept it. The "short" case has a valid start but ends after six bytes, before the machine
    // field.
    const Case cases[] = {
        {"x86-64", elfHeader(ELFCLASS64, ELFDATA2LSB, EM_X86_64), true},
        {"aarch64", elfHeader(ELFCLASS64, ELFDATA2LSB, EM_AARCH64), true},
        {"ppc64 big-endian", elfHeader(ELFCLASS64, ELFDATA2MSB, EM_PPC64), true},
        {"ppc64 little-endian", elfHeader(ELFCLASS64, ELFDATA2LSB, EM_PPC64), true},
        {"i386", elfHeader(ELFCLASS32, ELFDATA2LSB, EM_386), false},
        {"x32 (32-bit x86-64)", elfHeader(ELFCLASS32, ELFDATA2LSB, EM_X86_64), false},
        {"32-bit ppc", elfHeader(ELFCLASS32, ELFDATA2MSB, EM_PPC), false},
        {"riscv64", elfHeader(ELFCLASS64, ELFDATA2LSB, EM_RISCV), false},
        // EM_X86_64 read in the wrong byte order is another machine.
        {"x86-64 marked big-endian", elfHeader(ELFCLASS64, ELFDATA2MSB, EM_X86_64 << 8), false},
        {"no byte order", elfHeader(ELFCLASS64, ELFDATANONE, EM_X86_64), false},
        {"not elf", "#!/bin/sh\necho a script of more than twenty bytes\n", false},
        {"short", std::string(ELFMAG) + "\2\1", false},
        {"empty", "", false},
    };
    const std::string folder = freshFolder("elf");
    for (const Case& c : cases) {
        // The case name doubles as the file name, so it must be unique and hold no slash.
        const std::string path = folder + "/" + c.name;
        writeFile(path, c.content);
        EXPECT_EQ(isSixtyFourBitExecutable(path), c.sixtyFourBit) << c.name;
    }
    EXPECT_FALSE(isSixtyFourBitExecutable(folder + "/missing"));
    EXPECT_FALSE(isSixtyFourBitExecutable(folder));
    // Opening a FIFO for reading normally blocks until a writer comes, so a check that simply
    // opened the path would hang here instead of answering false.
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(isSixtyFourBitExecutable(fifo));
}

#if defined(__x86_64__) || defined(__aarch64__) || defined(__powerpc64__)
TEST(ExecutableForm, TheRunningTestProgramIsSixtyFourBit) {
    EXPECT_TRUE(utilIs64Bit());
}
#endif

} // namespace
