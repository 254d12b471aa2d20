#pragma once

// Free helpers for files and folders: a file's MD5 digest, 8-bit forms of paths, names of new
// files and folders that do not clash with existing ones, and the folders last used for
// opening and saving, kept in the settings under "lastOpenDir" and "lastSaveDir".

#include "zvcore/zvcore_global.h"

#include <QByteArray>
#include <QString>

namespace zv {

// The 16-byte binary MD5 digest of the whole file, into digest (changed only on success).
// 0, eStatusFileMissing, or eStatusFileNotReadable when it cannot be opened or read.
ZVCORE_EXPORT unsigned int FileMd5Sum(const QString& path, QByteArray& digest);

// The path as 8-bit file functions take it (UTF-8), and back.
ZVCORE_EXPORT QByteArray FileSystemRepresentation(const QString& path);
ZVCORE_EXPORT QString StringFromFileSystemRepresentation(const QByteArray& bytes);

// A file name (without folder) that no file of folder has yet: base.ext, then base(N).ext in
// bracket style; always base-N.ext in dash style. N has at least digitCount digits.
ZVCORE_EXPORT QString GenerateFilename(const QString& folder, const QString& base,
                                       const QString& extension, bool bracketStyle, int digitCount);
// A free path beside path: its folder, its base name without a bracketed number, its suffix.
ZVCORE_EXPORT QString GenerateFullFilename(const QString& path);
// A folder name that parent has no folder of yet: name, then name(N).
ZVCORE_EXPORT QString GenerateSubdirName(const QString& parent, const QString& name);
ZVCORE_EXPORT QString GenerateFullSubdirName(const QString& parent, const QString& name);
// name without a trailing bracketed decimal number ("scan(12)" gives "scan").
ZVCORE_EXPORT QString GetBasenameRoot(const QString& name);

// The stored folders with a trailing separator; the home folder when none is stored.
ZVCORE_EXPORT QString LastOpenDir();
ZVCORE_EXPORT QString LastSaveDir();
ZVCORE_EXPORT void SetLastOpenDir(const QString& folder);
ZVCORE_EXPORT void SetLastSaveDir(const QString& folder);

} // namespace zv
