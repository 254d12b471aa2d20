/*
 * Works out where a data file's metadata side file lives: the data file's folder, optionally one
 * plain sub-folder below it, and the file's base name with a .metadata extension.
 */
#include "zvcore/core/log.h"
#include "zvcore/core/sidefile_p.h"

#include <QFileInfo>

namespace zv {

namespace {

bool EndsInSeparator(const QString& text)
{
    return text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\'));
}

bool IsPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

} // namespace

bool MetadataSideFile(const QString& dataFile, const QString& subdir, SxSideFile& sideFile)
{
    const QFileInfo info(dataFile);
    // For a bare file name, path() gives ".", so dir becomes "./".
    QString dir = info.path();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (!subdir.isEmpty()) {
        // Only one trailing separator is dropped: "meta/" becomes "meta", but "meta//" still holds
        // a separator and is rejected.
        const QString name = EndsInSeparator(subdir) ? subdir.chopped(1) : subdir;
        if (!IsPlainFolderName(name)) {
            LogError(QStringLiteral("Invalid metadata sub-directory '%1'.").arg(subdir));
            // On failure, sideFile is left as it was.
            return false;
        }
        dir += name + QLatin1Char('/');
    }
    sideFile.dir = dir;
    // baseName stops at the first dot, so "scan.v2.tif" gives "scan.metadata".
    sideFile.path = dir + info.baseName() + QLatin1String(".metadata");
    return true;
}

} // namespace zv
