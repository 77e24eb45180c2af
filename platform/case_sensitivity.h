#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// Whether names are told apart by case where the existing item `path` lies,
// a final link followed. FAT (vfat, msdos), exFAT and NTFS file systems
// fold case, and so does a folder with the case-folding attribute (ext4,
// f2fs, tmpfs): for a folder its own attribute counts, for anything else
// that of the folder holding it. Nothing when the item does not exist or
// its folder cannot be opened to read the attribute.
std::optional<bool> namesAreCaseSensitive(const std::string& path);

} // namespace nimbal::platform
