#include "vek_utils/protocol.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

namespace util {

Protocol::Protocol() : QObject(nullptr) {}

Protocol::~Protocol() = default;

void Protocol::addMessage(const QString& message)
{
    int index = 0;
    {
        QMutexLocker locker(&m_mutex);
        const QString stamp = QDateTime::currentDateTime().toString(Qt::TextDate);
        // Built by concatenation so that a "%1" inside the message stays as it is.
        m_lines.append(QLatin1Char('[') + stamp + QLatin1String("]: ") + message);
        index = m_lines.size() - 1;
        m_count = m_lines.size();
    }
    emit updated(index);
}

QStringList Protocol::getProtocol()
{
    QMutexLocker locker(&m_mutex);
    return m_lines;
}

QString Protocol::getLastMessage()
{
    QMutexLocker locker(&m_mutex);
    return m_lines.isEmpty() ? QString() : m_lines.last();
}

QString Protocol::getMessage(int index)
{
    QMutexLocker locker(&m_mutex);
    return index >= 0 && index < m_lines.size() ? m_lines.at(index) : QString();
}

bool Protocol::isEmpty() const { return m_count == 0; }

void Protocol::reset()
{
    {
        QMutexLocker locker(&m_mutex);
        m_lines.clear();
        m_count = 0;
    }
    emit updated(-1);
}

bool Protocol::save(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    // The save file replaces what it writes by renaming: a device or folder in the file's
    // place is refused rather than replaced.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return false;
    QByteArray text;
    for (const QString& line : qAsConst(m_lines))
        text += line.toUtf8() + '\n';
    // The text goes to a temporary file beside the old one, which it replaces only once whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A full disk shows only here: the file buffers its bytes, and the commit does not look
    // at a failed final flush.
    if (file.write(text) != text.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace util
