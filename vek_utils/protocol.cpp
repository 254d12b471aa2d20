#include "vek_utils/protocol.h"

#include <QDateTime>
#include <QFile>
#include <QMutexLocker>
#include <QTextStream>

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
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    for (const QString& line : qAsConst(m_lines))
        out << line << '\n';
    out.flush();
    // A full disk shows only here: the stream buffers, the file flushes on close.
    const bool written = out.status() == QTextStream::Ok && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace util
