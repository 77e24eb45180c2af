/*
 * Feeds the files of a log folder into one LogCheck and turns its counts into a verdict. The check
 * is shared by the whole folder, so records are accounted for across all files together, in
 * whatever order the directory lists them. A read or listing error returns its own message before
 * the counts are looked at.
 */
#include "log_tally.h"

#include "multiprocess/log_check.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace nimbal::bench {
namespace {

bool addFile(const std::filesystem::path& file, test::LogCheck& check) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    check.addText(text);
    return !in.bad();
}

std::string describeFaults(const test::LogCheck& check) {
    std::string text = std::to_string(check.missingRecords()) + " records missing, " +
                       std::to_string(check.duplicateRecords()) + " repeated, " +
                       std::to_string(check.badLineCount()) + " torn or foreign lines";
    for (const std::string& line : check.badLines()) {
        text += "\n    \"" + line + "\"";
    }
    return text;
}

} // namespace

std::string findLostOrTornRecords(const std::string& logsFolder, int writers,
                                  long recordsPerWriter) {
    test::LogCheck check(writers, recordsPerWriter);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(logsFolder, error)) {
        if (entry.is_regular_file() && !addFile(entry.path(), check)) {
            return "cannot read " + entry.path().string();
        }
    }
    // A folder that cannot be opened gives a loop without rounds; without this test every record
    // would be reported missing.
    if (error) {
        return "cannot list " + logsFolder + ": " + error.message();
    }
    const bool whole =
        check.missingRecords() == 0 && check.duplicateRecords() == 0 && check.badLineCount() == 0;
    return whole ? std::string() : describeFaults(check);
}

} // namespace nimbal::bench
