/*
 * Computes a file's MD5 digest by streaming it, converts paths to and from 8-bit form, builds file
 * and folder names that do not clash with existing entries, and keeps the last open and save
 * folders in QSettings. Name generation first strips a trailing "(N)" from the base with
 * GetBasenameRoot. It then lists matching entries to pick a starting number and probes with
 * QFileInfo::exists until a name is free. Stored folders are read with the home folder as default,
 * get a '/' appended unless the value is empty, and come back with native separators.
 */
#include "zvcore/core/system/fileutils.h"

#include "zvcore/buffers/status.h"
#include "zvcore/core/system/platform_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <limits>

namespace zv {

namespace {

const QString kLastOpenDirKey = QStringLiteral("lastOpenDir");
const QString kLastSaveDirKey = QStringLiteral("lastSaveDir");
// 1 MiB per read in FileMd5Sum; the buffer is allocated once per call.
constexpr int kMd5BlockSize = 1 << 20;

// An empty path stays empty rather than becoming "/", which would name the root.
QString WithTrailingSeparator(const QString& path)
{
    // A backslash is an ordinary name character: "a\" still needs the separator.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QVariant SettingValue(const QString& key, const QVariant& defaultValue)
{
    // Each call opens a fresh default QSettings, which uses the organisation and application names
    // set on the application object.
    const QSettings settings;
    return settings.value(key, defaultValue);
}

QString StoredDir(const QString& key)
{
    // Home is only the default for an absent key; a stored value of any form is returned with a
    // separator appended and native separators.
    const QString home = QDir::toNativeSeparators(WithTrailingSeparator(QDir::homePath()));
    return QDir::toNativeSeparators(WithTrailingSeparator(SettingValue(key, home).toString()));
}

void StoreDir(const QString& key, const QString& folder)
{
    QSettings settings;
    settings.setValue(key, folder);
}

// An optional sign and at least one decimal digit, nothing else.
bool IsDecimalInteger(const QString& text)
{
    // A lone "+" or "-" leaves start equal to the size and is rejected, as is an empty string.
    int start = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (start >= text.size())
        return false;
    for (int i = start; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    return true;
}

// Counters run in 64 bits so that a huge number in an existing name cannot overflow.
QString NumberedName(const QString& base, const QString& extension, bool bracketStyle,
                     qint64 number, int digitCount)
{
    // A negative digitCount means no padding; number 7 with digitCount 3 gives "007", and a longer
    // number is never cut.
    const QString digits =
        QStringLiteral("%1").arg(number, qMax(digitCount, 0), 10, QLatin1Char('0'));
    const QString pattern = bracketStyle ? QStringLiteral("%1(%2).%3") : QStringLiteral("%1-%2.%3");
    return pattern.arg(base, digits, extension);
}

// The number of the last listed numbered name; 0 when it holds none.
qint64 NumberInName(const QString& name, bool bracketStyle)
{
    // In dash style a base holding '-' breaks the parse: "a-b-3.txt" yields the middle "b-3",
    // which fails and gives 0.
    const int open = name.indexOf(bracketStyle ? QLatin1Char('(') : QLatin1Char('-'));
    const int close = name.lastIndexOf(bracketStyle ? QLatin1Char(')') : QLatin1Char('.'));
    if (open < 0 || close <= open)
        return 0;
    bool ok = false;
    const qint64 number = name.mid(open + 1, close - open - 1).toLongLong(&ok, 10);
    // The maximum is mapped to 0 so the caller's +1 cannot overflow.
    return ok && number < std::numeric_limits<qint64>::max() ? number : 0;
}

} // namespace

unsigned int FileMd5Sum(const QString& path, QByteArray& digest)
{
    // Checked apart from opening so that a missing file gets its own status.
    if (!QFileInfo::exists(path))
        return eStatusFileMissing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return eStatusFileNotReadable;
    // Streamed in blocks, so that a file larger than the free memory is hashed as well. A read
    // that fails part way gives no digest of the part read.
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Uninitialized skips zero filling; only the first count bytes of each read are hashed.
    QByteArray block(kMd5BlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(block.data(), block.size());
        // Returning here leaves digest untouched; the QFile closes when it goes out of scope.
        if (count < 0)
            return eStatusFileNotReadable;
        if (count == 0)
            break;
        hash.addData(block.constData(), int(count));
    }
    file.close();
    digest = hash.result();
    return eStatusOk;
}

QByteArray FileSystemRepresentation(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    return ShortPath(path);
}

QString StringFromFileSystemRepresentation(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    return QFile::decodeName(bytes);
}

QString GenerateFilename(const QString& folder, const QString& base, const QString& extension,
                         bool bracketStyle, int digitCount)
{
    // The separator makes dirPath + name a path inside folder.
    const QString dirPath = WithTrailingSeparator(folder);
    const QDir dir(dirPath);
    // Without QDir::CaseSensitive the wildcards match regardless of case.
    const QDir::Filters listed = QDir::Files | QDir::Hidden;

    // The bare name is offered only when nothing starting with base and ending in .ext exists:
    // with "scan(2).txt" present, "scan.txt" is not offered even if free.
    if (bracketStyle && dir.entryList({QStringLiteral("%1*.%2").arg(base, extension)},
                                      listed | QDir::Dirs | QDir::NoDotAndDotDot)
                            .isEmpty())
        return QStringLiteral("%1.%2").arg(base, extension);

    const QString numbered = bracketStyle ? QStringLiteral("%1(*).%2") : QStringLiteral("%1-*.%2");
    // Sorted as text, so "scan(9).txt" comes after "scan(10).txt" and the start is 10; the probe
    // below then steps past taken numbers, and gaps below the start are not reused.
    const QStringList names = dir.entryList({numbered.arg(base, extension)}, listed, QDir::Name);

    // Number 1 is tested as well: a folder of that name is not listed above but still taken.
    qint64 number = names.isEmpty() ? 1 : NumberInName(names.last(), bracketStyle) + 1;
    QString name = NumberedName(base, extension, bracketStyle, number, digitCount);
    // Each taken candidate moves to the next number, wrapping from the maximum to 1.
    while (QFileInfo::exists(dirPath + name)) {
        number = number < std::numeric_limits<qint64>::max() ? number + 1 : 1;
        name = NumberedName(base, extension, bracketStyle, number, digitCount);
    }
    return name;
}

QString GenerateFullFilename(const QString& path)
{
    const QFileInfo info(path);
    // baseName ends at the first dot and suffix starts at the last, so "scan(3).tar.gz" gives root
    // "scan" and suffix "gz".
    const QString folder = QDir::toNativeSeparators(WithTrailingSeparator(info.path()));
    return folder +
           GenerateFilename(folder, GetBasenameRoot(info.baseName()), info.suffix(), true, 0);
}

QString GenerateSubdirName(const QString& parent, const QString& name)
{
    const QString parentPath = WithTrailingSeparator(parent);
    // QDir::exists is false for a plain file, so only folders block a name; numbers are probed
    // upward from 1 with no listing.
    if (!QDir(parentPath + name).exists())
        return name;
    for (qint64 number = 1;; ++number) {
        const QString numbered = QStringLiteral("%1(%2)").arg(name, QString::number(number));
        if (!QDir(parentPath + numbered).exists())
            return numbered;
    }
}

QString GenerateFullSubdirName(const QString& parent, const QString& name)
{
    return QDir::toNativeSeparators(WithTrailingSeparator(parent) +
                                    GenerateSubdirName(parent, GetBasenameRoot(name)));
}

QString GetBasenameRoot(const QString& name)
{
    if (name.isEmpty())
        return QString();
    // The trimmed copy is only for detection: without a bracketed number the original name with
    // its blanks is returned, and "scan (2)" gives "scan " with the blank before the bracket.
    const QString trimmed = name.trimmed();
    const int open = trimmed.lastIndexOf(QLatin1Char('('));
    const int close = trimmed.lastIndexOf(QLatin1Char(')'));
    // The ')' must be the last character: "(3)" gives an empty root, "a(+2)" gives "a", and "a()"
    // is returned unchanged.
    if (open >= 0 && close == trimmed.size() - 1 && close > open &&
        IsDecimalInteger(trimmed.mid(open + 1, close - open - 1)))
        return trimmed.left(open);
    return name;
}

QString LastOpenDir() { return StoredDir(kLastOpenDirKey); }

QString LastSaveDir() { return StoredDir(kLastSaveDirKey); }

void SetLastOpenDir(const QString& folder) { StoreDir(kLastOpenDirKey, folder); }

void SetLastSaveDir(const QString& folder) { StoreDir(kLastSaveDirKey, folder); }

} // namespace zv
