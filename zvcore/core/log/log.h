#pragma once

// The two shapes of the framework's log lines, sent through Qt's message system whether or
// not a log file is written: errors read  ERROR | "text", warnings  "WARN" | "text".

#include <QDebug>
#include <QString>

namespace zv {

inline void LogError(const QString& text)
{
    qCritical() << "ERROR"
                << "|" << text;
}

inline void LogWarning(const QString& text) { qDebug() << QStringLiteral("WARN") << "|" << text; }

} // namespace zv
