#pragma once

#include <NimbalBridge/export.h>

#include <string>
#include <vector>

// Appends the names (not the paths) of the immediate subfolders of the folder
// `path` to `names`, in the order the folder lists them; a link to a folder
// counts as a subfolder. What `names` held stays in front. False, and `names`
// untouched, when `path` is not a folder or its entries cannot be read.
NIMBAL_EXPORT bool utilGetSubFolderList(const std::string& path, std::vector<std::string>& names);
