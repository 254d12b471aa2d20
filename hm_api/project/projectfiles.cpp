#include "hm_api/project/projectfiles_p.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <sys/stat.h>

#include <cerrno>

namespace hm {

QString WithSeparator(const QString& dir)
{
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}

bool IsFreeOrRegularFile(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

QString SettingsFilePath(const QString& dir)
{
    return WithSeparator(dir) + QStringLiteral("hmsettings.xml");
}

bool WriteXmlFile(const QString& path, const QDomDocument& doc)
{
    // The save file would write into what a link names, wherever that is.
    if (!IsFreeOrRegularFile(path))
        return false;
    // The text goes to a temporary file beside the old one, which it replaces only once whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << doc.toString(1);
    out.flush();
    // A full disk shows only here: the stream and the file buffer their bytes. The commit
    // itself does not look at a failed final flush.
    if (out.status() != QTextStream::Ok || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace hm
