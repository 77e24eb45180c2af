// `nimbal log show`, `log follow` and `log --path` as a user and as an
// attacker meet them: they write nothing, refuse planted files without
// hanging, mark what they cut, and every command of the tool tells a
// failed write of its output.
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using nimbal::test::readFile;
using nimbal::test::writeFile;

// The number shows in the three digits that close the time. Adding 100 to number % 900 keeps them
// at three: 899 gives 999, 900 gives 100 again and 901 gives 101. Records 900 apart share a time,
// so the tests tell records apart by their message.
std::string recordLine(int number, const std::string& message) {
    return "12/24/26 23:45:28:" + std::to_string(100 + number % 900) +
           " | [INFO] | 7 | RXL | s | C |  |  | 8 | " + message + "\n";
}

// HOME points at `home` for the tool the test runs, for one scope.
class HomeFor {
public:
    // Changes the environment of the test process itself, which a child started afterwards
    // inherits, so the object must exist before the tool is started.
    explicit HomeFor(const std::string& home) {
        const char* before = std::getenv("HOME");
        // Copied into a string before setenv runs, because setenv may invalidate the pointer that
        // getenv returned.
        previous = before != nullptr ? before : "";
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeFor() { ::setenv("HOME", previous.c_str(), 1); }
    // A copy would put HOME back a second time, possibly while the first object's scope still
    // needs its own value.
    HomeFor(const HomeFor&) = delete;
    HomeFor& operator=(const HomeFor&) = delete;

private:
    std::string previous;
};

// What one run left behind. A status of -1 means no end was seen within the timeout, so it matches
// none of the statuses the tests expect. After runWritingTo the output stays empty, because there
// the tool writes to a descriptor the caller owns.
struct Outcome {
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs the tool with `argv` after it, its output into a file, bounded by a
// timeout (status -1 when it did not end: it hung).
Outcome runTool(const std::vector<std::string>& arguments, int timeoutSeconds = 30) {
    static int runs = 0;
    // The counter gives each run its own pair of files (run1.out and run1.err, then run2.out and
    // run2.err), so a later run cannot overwrite what an earlier one wrote.
    const std::string base = nimbal::test::sandbox().folder + "/run" + std::to_string(++runs);
    nimbal::test::ChildOptions options;
    // A file takes output of whatever size without a reader. With a pipe, the 11 MiB log would
    // fill the buffer and block the tool while this function waits for it to end.
    options.standardOutputFile = base + ".out";
    options.standardErrorFile = base + ".err";
    std::vector<std::string> argv{NIMBAL_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome outcome;
    const pid_t child = nimbal::test::spawnChild(argv, options);
    outcome.status = nimbal::test::waitForChild(child, timeoutSeconds);
    // A child that hung is killed so that it does not outlive the test.
    if (outcome.status == -1) {
        ::kill(child, SIGKILL);
        // Reaps the killed child. The result is dropped on purpose: the status stays -1, and the
        // caller still sees that the run hung.
        nimbal::test::waitForChild(child, 10);
    }
    // Read only after the wait, when the child is done writing; after a timeout this is whatever
    // it wrote before it was killed.
    outcome.output = readFile(options.standardOutputFile);
    outcome.errors = readFile(options.standardErrorFile);
    return outcome;
}

// Every item below `folder` with its size, modification time and content,
// to tell whether anything there changed.
std::string stateOf(const std::string& folder) {
    std::ostringstream state;
    // The listing lies beside the folder, not in it. Inside, writing it would change the folder's
    // own modification time and add an item, and two states would differ through the check itself.
    const std::string listing = folder + ".listing";
    nimbal::test::ChildOptions toFile;
    toFile.standardOutputFile = listing;
    // One line per item gives path, type, size, modification time and inode number. A write in
    // place shows in the time, a renamed or added file in the path, and a file replaced by another
    // of the same name and size in the inode.
    nimbal::test::runCommand({"/usr/bin/find", folder, "-printf", "%p %y %s %T@ %i\n"}, nullptr,
                             toFile);
    state << readFile(listing);
    return state.str();
}

TEST(ReadOnly, ShowAndPathLeaveAMissingFolderMissing) {
    const std::string home = nimbal::test::freshFolder("no-logs-home");
    const HomeFor scope(home);
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"log", "show"},
                                               {"log", "show", "-n", "1"},
                                               {"log", "show", "-r"},
                                               {"log", "--path"}}) {
        // The checks stand inside the loop, so a command that creates the folder is named by its
        // own failure and not found only after the last one.
        const Outcome outcome = runTool(command);
        EXPECT_EQ(outcome.status, 1) << command.back();
        EXPECT_NE(outcome.errors.find("no log yet"), std::string::npos) << outcome.errors;
        EXPECT_TRUE(outcome.output.empty());
        EXPECT_FALSE(nimbal::test::exists(home + "/Library")) << command.back();
    }
}

// Past the writer's 10 MiB threshold: a reader that went through the
// writer's registration would segment it at once.
TEST(ReadOnly, ShowAndPathLeaveAnElevenMebibyteLogAsItWas) {
    const std::string home = nimbal::test::freshFolder("big-log-home");
    const std::string logs = home + "/Library/Logs";
    nimbal::test::makeFolders(logs);
    std::string text;
    // Grows the text by size, not by a fixed count: a record takes about 274 bytes, so some 42,000
    // of them are needed to pass 11 MiB.
    for (int number = 0; text.size() < 11 * 1024 * 1024; ++number) {
        text += recordLine(number, "record " + std::to_string(number) + std::string(200, 'x'));
    }
    writeFile(logs + "/Tamis.log", text);
    // Taken after the log is written and before the first run, so that a difference at the end can
    // come from the tool.
    const std::string before = stateOf(home);
    const HomeFor scope(home);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"log", "show", "-n", "1"}, {"log", "--path"}, {"log", "show", "-r", "-n", "2"}}) {
        const Outcome outcome = runTool(command);
        EXPECT_EQ(outcome.status, 0) << command.back() << outcome.errors;
        EXPECT_FALSE(outcome.output.empty());
    }
    const Outcome all = runTool({"log", "show"});
    EXPECT_EQ(all.status, 0);
    // A record here is one line, so equal counts of line ends mean that showing the whole log
    // neither dropped nor added a line.
    EXPECT_EQ(std::count(all.output.begin(), all.output.end(), '\n'),
              std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(stateOf(home), before);
}

// A FIFO where the log or a segment stands, and a segment that is a link
// to /dev/zero: each reading skips it with one line and ends.
TEST(PlantedFiles, AreSkippedWithoutHangingOrGrowing) {
    const std::string home = nimbal::test::freshFolder("planted-home");
    const std::string logs = home + "/Library/Logs";
    nimbal::test::makeFolders(logs);
    // Opening a FIFO for reading blocks until a writer comes, and none ever does here. A tool that
    // simply opened it would run into the timeout and give status -1.
    ASSERT_EQ(::mkfifo((logs + "/Tamis.log").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((logs + "/Tamis 12-24-2026 23-45-20.log").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, so following this link would go on without limit and
    // not merely block.
    ASSERT_EQ(::symlink("/dev/zero", (logs + "/Tamis 12-24-2026 23-45-21.log").c_str()), 0);
    writeFile(logs + "/Tamis 12-24-2026 23-45-22.log", recordLine(1, "real"));
    const HomeFor scope(home);
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"log", "show"},
                                               {"log", "show", "--json"},
                                               {"log", "show", "-r"},
                                               {"log", "show", "-n", "3"}}) {
        const Outcome outcome = runTool(command, 20);
        EXPECT_EQ(outcome.status, 0) << command.back() << ": " << outcome.errors;
        EXPECT_NE(outcome.output.find("real"), std::string::npos) << command.back();
        // Three lines for three planted files, the two FIFOs and the link: none is passed over in
        // silence and none is reported twice. The regular segment adds no line, and its record
        // still makes the run a success.
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 3)
            << outcome.errors;
        EXPECT_NE(outcome.errors.find("Tamis.log: not a regular file"), std::string::npos);
        EXPECT_NE(outcome.errors.find("23-45-21.log: a symbolic link"), std::string::npos);
    }
    // Following waits for a log to appear instead of blocking on the FIFO,
    // so a SIGTERM ends it.
    nimbal::test::ChildOptions options;
    options.standardErrorFile = home + "/follow.err";
    options.standardOutputFile = home + "/follow.out";
    const pid_t follower = nimbal::test::spawnChild({NIMBAL_TOOL, "log", "follow"}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls until the real segment has been printed. By then the follower is past its start and
    // has dealt with the folder, so the signal meets it while following and not while starting up.
    // The deadline keeps a silent follower from holding the test forever.
    while (readFile(home + "/follow.out").find("real") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(follower, SIGTERM);
    // Status 0 means the follower ended normally on the signal; one stuck in opening the FIFO, or
    // still running after 20 seconds, would give another value.
    EXPECT_EQ(nimbal::test::waitForChild(follower, 20), 0);
    EXPECT_NE(readFile(home + "/follow.err").find("not a regular file"), std::string::npos);
}

TEST(PlantedFiles, AFileOptionTakesOnlyARegularFile) {
    const std::string folder = nimbal::test::freshFolder("file-option");
    ASSERT_EQ(::mkfifo((folder + "/fifo.log").c_str(), 0600), 0);
    // A file named by the user is the whole request, so refusing it is a failure with status 1,
    // whereas a planted file among the logs is skipped and the run still gives 0.
    const Outcome fifo = runTool({"log", "show", "--file", folder + "/fifo.log"}, 20);
    EXPECT_EQ(fifo.status, 1);
    EXPECT_NE(fifo.errors.find("not a regular file"), std::string::npos);
    const Outcome device = runTool({"log", "show", "-r", "--file", "/dev/zero"}, 20);
    EXPECT_EQ(device.status, 1);
}

// A line far past the bound, and one record followed by many lines that are
// no records: each comes out cut and marked, the rest counted.
TEST(LongLines, AreCutAndMarked) {
    const std::string file = nimbal::test::freshFolder("long") + "/long.log";
    const std::string longMessage(3 * 1024 * 1024, 'y');
    // The first record tests one line of 3 MiB. The second is short but followed by 20,000 lines
    // of 101 bytes, about 2 MB that belong to no record of their own, so a bound on single lines
    // alone would not stop them.
    std::string text = recordLine(1, longMessage) + recordLine(2, "then");
    for (int i = 0; i < 20000; ++i) {
        text += std::string(100, 'z') + "\n";
    }
    text += recordLine(3, "last");
    writeFile(file, text);
    for (const char* order : {"", "-r"}) {
        std::vector<std::string> command{"log", "show", "--file", file};
        // The default order must add no argument at all; an empty one would reach the tool as an
        // extra word.
        if (*order != '\0') {
            command.emplace_back(order);
        }
        const Outcome outcome = runTool(command);
        EXPECT_EQ(outcome.status, 0) << order;
        // About 5 MB went in and less than 204,800 bytes may come out. The search for "last" below
        // shows that the reader cut the text but still went on to the record behind it.
        EXPECT_LT(outcome.output.size(), 200U * 1024) << order;
        EXPECT_NE(outcome.output.find("bytes cut]"), std::string::npos) << order;
        EXPECT_NE(outcome.output.find("last"), std::string::npos) << order;
    }
    // The file holds three records, so -n 3 still includes the long one, whose cut is a field in
    // JSON and not a mark in the text.
    const Outcome json = runTool({"log", "show", "--json", "-n", "3", "--file", file});
    EXPECT_NE(json.output.find("\"cut_bytes\":"), std::string::npos);
}

TEST(TimeOptions, RefuseASpanOrZoneOutOfRange) {
    // Chains twenty parts of nine digits, so the sum is tested as well as the size of one part;
    // the second value below does it with a single part of twelve digits. The last value drops the
    // minus sign and says "ago" instead, to reach the same span by the other spelling.
    std::string huge = "-";
    for (int i = 0; i < 20; ++i) {
        huge += "999999999w";
    }
    for (const std::string& value :
         {huge, std::string("-999999999999w"), std::string("2026-01-01T00:00:00+99:99"),
          std::string("2026-01-01T25:00:00Z"), std::string(huge.substr(1) + " ago")}) {
        const Outcome outcome = runTool({"log", "show", "--since", value});
        EXPECT_EQ(outcome.status, 2) << value;
    }
}

// Runs the tool with its standard output on `output` and SIGPIPE ignored,
// as a shell script with `trap '' PIPE` runs it.
Outcome runWritingTo(int output, const std::vector<std::string>& arguments,
                     const std::string& home) {
    const std::string errors = home + "/errors.txt";
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        // Truncated on each call, so the message of an earlier command cannot pass for that of
        // this one.
        const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The tests open their descriptors close-on-exec. dup2 does not copy that flag, so
        // standard output survives execv while the original descriptor is closed. Exit codes 126
        // and 127 keep a failed setup or a failed execv apart from the status 1 the tests expect
        // of the tool.
        if (errorFile < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
            ::dup2(errorFile, STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(NIMBAL_TOOL)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    outcome.status = nimbal::test::waitForChild(child, 30);
    outcome.errors = readFile(errors);
    return outcome;
}

// The commands of `nimbal --help`, each asked for its help.
std::vector<std::vector<std::string>> everyCommandsHelp() {
    std::vector<std::vector<std::string>> commands;
    std::string help;
    nimbal::test::runCommand({NIMBAL_TOOL, "--help"}, &help);
    // Starts at the word "commands"; the getline below then drops the rest of that heading line.
    // If the word is absent, substr throws and the test fails instead of checking nothing.
    std::istringstream lines(help.substr(help.find("commands")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        // The first word of a line is taken as the command name and blank lines give none. Text
        // printed after the list would be taken for commands too.
        if (words >> name) {
            commands.push_back({name, "--help"});
        }
    }
    return commands;
}

TEST(OutputErrors, EveryCommandFailsWithOneLineOnAFullDiskOrAClosedPipe) {
    const std::string home = nimbal::test::freshFolder("output-errors");
    const std::string logs = home + "/Library/Logs";
    nimbal::test::makeFolders(logs);
    std::string text;
    // About 360 KB of records, so showing the log can fail in the middle of its output, while a
    // command that prints one line may notice only when it flushes at the end.
    for (int number = 0; number < 5000; ++number) {
        text += recordLine(number, "record " + std::to_string(number));
    }
    writeFile(logs + "/Tamis.log", text);
    const HomeFor scope(home);
    std::vector<std::vector<std::string>> commands = everyCommandsHelp();
    // Guards the loop below: if the help were parsed wrongly, an almost empty list would let the
    // test pass without trying the commands.
    ASSERT_GT(commands.size(), 15U);
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"--version"},
                                               {"uuid"},
                                               {"home"},
                                               {"locations"},
                                               {"info"},
                                               {"completion", "bash"},
                                               {"log", "--path"},
                                               {"log", "show"},
                                               {"log", "show", "--json"},
                                               {"log", "show", "-r"},
                                               {"log", "show", "-n", "3"},
                                               {"log", "show", "--help"}}) {
        commands.push_back(command);
    }
    // Each write to /dev/full fails with "No space left on device", which stands in for a full
    // disk without filling one.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string>& command : commands) {
        const std::string name = command.front() + " " + (command.size() > 1 ? command[1] : "");
        const Outcome onFullDisk = runWritingTo(full, command, home);
        EXPECT_EQ(onFullDisk.status, 1) << name;
        // Compared whole, so a second message, or one from another layer, fails as well.
        EXPECT_EQ(onFullDisk.errors,
                  "nimbal: cannot write standard output: No space left on device\n")
            << name;
        int pipeEnds[2];
        // The reading end is closed before the fork, so no process holds it and the tool's first
        // write fails with "Broken pipe". A reader left open would let short output succeed.
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        ::close(pipeEnds[0]);
        const Outcome onClosedPipe = runWritingTo(pipeEnds[1], command, home);
        ::close(pipeEnds[1]);
        EXPECT_EQ(onClosedPipe.status, 1) << name;
        EXPECT_EQ(onClosedPipe.errors, "nimbal: cannot write standard output: Broken pipe\n")
            << name;
    }
    ::close(full);
}

} // namespace
