#pragma once

// Where the metadata side file of a data file lies: the file's folder, the metadata
// sub-folder when one is set, the file's base name (up to its first ".") and ".metadata".

#include <QString>

namespace zv {

struct SxSideFile {
    QString dir;  // ends in "/"
    QString path; // dir + base name + ".metadata"
};

// False, with an error line, when subdir is not empty and not one plain folder name (an
// optional trailing separator allowed): the side file never leaves the data file's folder.
bool MetadataSideFile(const QString& dataFile, const QString& subdir, SxSideFile& sideFile);

} // namespace zv
