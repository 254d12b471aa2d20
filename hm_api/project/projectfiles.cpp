#include "hm_api/project/projectfiles_p.h"

#include <QDomDocument>
#include <QFile>
#include <QTextStream>

namespace hm {

QString WithSeparator(const QString& dir)
{
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}

QString SettingsFilePath(const QString& dir)
{
    return WithSeparator(dir) + QStringLiteral("hmsettings.xml");
}

bool WriteXmlFile(const QString& path, const QDomDocument& doc)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << doc.toString(1);
    out.flush();
    // A full disk shows only here: the stream buffers, the file flushes on close.
    const bool written = out.status() == QTextStream::Ok && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace hm
