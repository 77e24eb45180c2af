#pragma once

#include <string>
#include <vector>

namespace nimbal::util {

// Backups of an item are named "<name>_bkp<N>" and live beside it; paths into
// its parent folder are joined with "//", as hosts have always logged and
// stored them.
constexpr const char* kBackupMarker = "_bkp";
constexpr const char* kBackupSeparator = "//";

// What a walk of the parent folder found for one item.
struct BackupScan {
    // The largest number read from any path below the parent that holds the
    // backup prefix, 0 when there is none.
    int highestIndex = 0;
    // The item's own earlier backups: entries directly in the parent whose
    // names begin with the prefix, joined with "//", in walk order.
    std::vector<std::string> ownBackups;
};

// Walks everything below the folder `parentFolder` (links are never
// followed), whose path is `parent`, for paths that hold `prefix`; only those
// are asked whether they exist.
BackupScan scanForBackups(int parentFolder, const std::string& parent, const std::string& prefix);

// The number after the last marker in `candidate`, read as atoi does (no
// digits give 0), held within the range of int.
int backupIndexOf(const std::string& candidate);

// "<parent>//<prefix><number>".
std::string backupPathFor(const std::string& parent, const std::string& prefix, int number);

} // namespace nimbal::util
