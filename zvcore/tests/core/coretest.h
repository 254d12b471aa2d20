#pragma once

// Shared pieces of the core framework tests: readable Qt strings in failure messages, the
// framework's common metadata classes in the process-wide registry and files of a made-up tree.

#include "zvcore/core/metadata/imagemetadata.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace zvtest {

// Registers the common image metadata classes once per process, as the core plug-in does.
inline void RegisterCommonMetadataOnce()
{
    static const bool registered = (zv::RegisterCommonImageMetadataClasses(nullptr), true);
    (void)registered;
}

// A text as the debug stream quotes it.
inline QString Quoted(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A framework log line as the message handler receives it.
inline QString ErrorLine(const QString& text) { return QStringLiteral("ERROR | ") + Quoted(text); }
inline QString WarningLine(const QString& text)
{
    return QStringLiteral("\"WARN\" | ") + Quoted(text);
}

// Writes text to root + "/" + relative, creating the folders on the way.
inline void WriteFile(const QString& root, const QString& relative, const QByteArray& text)
{
    const QString path = root + QLatin1Char('/') + relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

} // namespace zvtest
