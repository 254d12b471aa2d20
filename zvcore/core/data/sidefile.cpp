/*
 * Works out where a data file's metadata side file goes. The path is the file's folder with a
 * trailing slash, then a sub-folder when subdir names exactly one, then the base name and
 * ".metadata".
 */
#include "zvcore/core/data/sidefile_p.h"
#include "zvcore/core/log/log.h"

#include <QFileInfo>

namespace zv {

namespace {

bool IsPlainFolderName(const QString& name)
{
    // This refuses an empty name, ".", "..", any slash or backslash and NUL, so the side file
    // stays at most one level below the data file.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

} // namespace

bool MetadataSideFile(const QString& dataFile, const QString& subdir, SxSideFile& sideFile)
{
    const QFileInfo info(dataFile);
    QString dir = info.path();
    // For "a.b.png" the path is ".", giving "./a.metadata", because baseName stops at the first
    // dot.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (!subdir.isEmpty()) {
        // A trailing backslash is part of the name, which the check below then refuses.
        const QString name = subdir.endsWith(QLatin1Char('/')) ? subdir.chopped(1) : subdir;
        if (!IsPlainFolderName(name)) {
            LogError(QStringLiteral("Invalid metadata sub-directory '%1'.").arg(subdir));
            return false;
        }
        dir += name + QLatin1Char('/');
    }
    // On refusal sideFile is left as it was.
    sideFile.dir = dir;
    sideFile.path = dir + info.baseName() + QLatin1String(".metadata");
    return true;
}

} // namespace zv
