/*
 * Runs the installed bash completion script in a new bash and compares what it offers for a given
 * command line. completionsOf sets the variables that bash would set on a Tab press, calls the
 * completion function directly and returns the sorted words.
 */
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What bash offers for the command line `line` (the word under the cursor
// last) with the installed completion script loaded, one word per line.
std::string completionsOf(const std::string& line) {
    // read drops a trailing space, so an empty last word is added to say that a new word begins:
    // "nimbal lock " becomes three words with COMP_CWORD 2. Sorting in the C locale keeps the
    // order the same whatever the machine's language settings.
    const std::string script = "source \"$1\"\n"
                               "read -r -a COMP_WORDS <<< \"$2\"\n"
                               "[[ $2 == *' ' ]] && COMP_WORDS+=('')\n"
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "_nimbal\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
    std::string output;
    EXPECT_EQ(nimbal::test::runCommand(
                  {"/bin/bash", "--norc", "-c", script, "bash", NIMBAL_COMPLETION, line}, &output),
              0);
    return output;
}

TEST(Completion, CompletesCommandsOptionsAndWords) {
    EXPECT_EQ(completionsOf("nimbal lo"), "locations\nlock\nlog\n");
    EXPECT_EQ(completionsOf("nimbal --verbosity 6 lo"), "locations\nlock\nlog\n");
    EXPECT_EQ(completionsOf("nimbal --"), "--help\n--root\n--verbosity\n--version\n");
    EXPECT_EQ(completionsOf("nimbal monitor --"), "--count\n--help\n--json\n--timeout\n");
    EXPECT_EQ(completionsOf("nimbal log w"), "warn\n");
    EXPECT_EQ(completionsOf("nimbal lock "), "acquire\ntest\nwait\n");
    EXPECT_EQ(completionsOf("nimbal log s"), "show\n");
    EXPECT_EQ(completionsOf("nimbal --root / log --count 2 "),
              "debug\nerror\nfatal\nfollow\ninfo\nshow\ntrace\nwarn\n");
}

TEST(Completion, OffersFoldersAfterRoot) {
    const std::string folder = nimbal::test::freshFolder("completion");
    nimbal::test::makeFolders(folder + "/only-folder");
    // Both names start with "only", so offering the file as well would fail the comparison.
    nimbal::test::writeFile(folder + "/only-file", "");
    EXPECT_EQ(completionsOf("nimbal --root " + folder + "/only"), folder + "/only-folder\n");
}

} // namespace
