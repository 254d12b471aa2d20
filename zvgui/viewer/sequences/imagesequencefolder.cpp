/*
 * Derives the frames folder from an index path and checks that a name read from an index stays one
 * entry directly inside that folder. Loader and saver both build their paths with these helpers,
 * so they agree on where frames lie.
 */
#include "zvgui/viewer/sequences/imagesequencefolder_p.h"

#include <QDir>
#include <QFileInfo>

namespace zv {

QString SequenceFramesFolder(const QString& indexFile)
{
    const QFileInfo info(indexFile);
    // baseName stops at the first dot, so "x/a.b.sequence" gives "x/a_files/".
    const QString name = QStringLiteral("%1_files").arg(info.baseName());
    return QDir::toNativeSeparators(QDir(info.absolutePath()).filePath(name)) + QLatin1Char('/');
}

bool IsPlainFrameName(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        QDir::isAbsolutePath(name))
        return false;
    // The cleaned path must start with the cleaned folder plus '/', be longer, and have no further
    // '/'.
    const QString cleanFolder = QDir::cleanPath(folder) + QLatin1Char('/');
    const QString cleanPath = QDir::cleanPath(folder + name);
    return cleanPath.startsWith(cleanFolder) && cleanPath.size() > cleanFolder.size() &&
           !cleanPath.mid(cleanFolder.size()).contains(QLatin1Char('/'));
}

} // namespace zv
