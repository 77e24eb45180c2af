#pragma once

#include <NimbalBridge/export.h>

#include <string>

// Putting files and links in place and handing a tree to the system owner.

// Copies the file `source` (bytes and permission bits) into `folder`,
// replacing a file of the same name there. The flag has no effect.
NIMBAL_EXPORT bool utilCopySrcFileToDstFolder(const std::string& source, const std::string& folder,
                                              bool unused);

// Makes a symbolic link holding `target` at `place` without its extension
// (".../Foo.app" gives ".../Foo"). An item standing there is moved aside first,
// deleted once the link exists and moved back if the link cannot be made. A
// missing parent folder is created owned by user 0, group 80, with bits 0775.
NIMBAL_EXPORT bool utilCreateSymlinkFromPathToPath(const std::string& target,
                                                   const std::string& place);

// Gives every item of the tree at `root` owner 0 and group 0, links
// themselves and never what they point to, without leaving the root's device.
// True when the tree could be walked, whatever single items did.
NIMBAL_EXPORT bool utilChown(const std::string& root);
