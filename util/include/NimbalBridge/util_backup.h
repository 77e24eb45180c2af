#pragma once

#include <NimbalBridge/export.h>

#include <string>

// Numbered backups of a folder, a bundle or any other item: the item is moved
// aside in place, under "<parent>//<name>_bkp<N>", by renaming; nothing is
// copied.

// Moves the item at `pathToBkp` aside under the next free backup number and
// deletes its earlier backups. True when nothing stood there (`backupPath`
// becomes empty) or the item has been moved (`backupPath` becomes the backup
// path); on failure `backupPath` keeps its value. The flag has no effect.
NIMBAL_EXPORT bool utilBackupFolderIfExits(const std::string& pathToBkp, std::string& backupPath,
                                           bool unused);

// Moves `from` to `to`, replacing whatever stands at `to`.
NIMBAL_EXPORT bool utilRestoreFolder(const std::string& from, const std::string& to);

// Clears `to`, then renames `from` to it. False, with nothing moved, when `to`
// cannot be cleared; there is no copy fallback across volumes.
NIMBAL_EXPORT bool util_renameFolderToFolder(const std::string& from, const std::string& to);
