#include "hm_api/project/projectfiles_p.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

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

bool WriteXmlFile(const QString& path, const QDomDocument& doc, QString* reason)
{
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // The save file would write into what a link names, wherever that is.
    if (!IsFreeOrRegularFile(path))
        return fail(QCoreApplication::translate("hm::Project", "Not a regular file."));
    // The text goes to a temporary file beside the old one, which it replaces only once whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray text = doc.toString(1).toUtf8();
    // A full disk shows only here: the file buffers its bytes. The commit itself does not
    // look at a failed final flush.
    errno = 0;
    if (file.write(text) != text.size() || !file.flush()) {
        // The file device keeps no text of a failed flush; the system's error says why.
        const QString why = errno != 0 ? qt_error_string(errno) : file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace hm
