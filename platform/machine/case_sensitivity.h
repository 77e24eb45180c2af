#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// Whether names are told apart by case where the existing item `path` lies,
// a final link followed. FAT (vfat, msdos), exFAT and the old ntfs driver
// fold case, ntfs3 only when mounted with "nocase"; and a folder with the
// case-folding attribute (ext4, f2fs, tmpfs) folds case: for a folder its
// own attribute counts, for anything else that of the folder holding it.
// Nothing when the item does not exist, the mount table has no entry for
// it, or its folder cannot be opened to read the attribute.
std::optional<bool> namesAreCaseSensitive(const std::string& path);

// Whether a file system folds the case of every name whatever its folders
// say: `type` as the mount table names it, `superOptions` its file-system
// options there, separated by commas.
bool fileSystemFoldsCase(const std::string& type, const std::string& superOptions);

// The answer for a folder of such a file system whose case-folding
// attribute is `folderFoldsCase`: true when names are told apart by case.
bool tellsCaseApart(const std::string& type, const std::string& superOptions, bool folderFoldsCase);

} // namespace nimbal::platform
