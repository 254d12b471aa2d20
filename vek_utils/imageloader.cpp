#include "vek_utils/imageloader.h"

#include "vek_utils/imagefile.h"
#include "vek_utils/mat/matfilereader.h"

#include "zvcore/buffers/memory.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cstdint>
#include <limits>

namespace util {

namespace {

// Lines end at a line feed, a carriage return right before it dropped; a final line feed
// ends the last line rather than starting another, and an empty file has no line. A leading
// UTF-8 byte-order mark, as some editors write, is not part of the first number.
QList<QByteArray> SplitLines(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.isEmpty())
        return {};
    QList<QByteArray> lines = bytes.split('\n');
    if (bytes.endsWith('\n'))
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// A C-locale number; anything else, the empty field included, reads as 0.
double FieldValue(const QByteArray& field)
{
    bool ok = false;
    const double value = field.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

bool ReadTextMatrix(const QString& path, zv::SxImageBuf& image)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = SplitLines(file.readAll());
    file.close();
    if (lines.isEmpty())
        return false;

    const std::int64_t width = std::int64_t(lines.first().count(',')) + 1;
    // The stride of a row of doubles is a 32-bit byte count.
    if (width > std::numeric_limits<int>::max() / 8)
        return false;
    if (zv::AllocBuffer(image, int(width), lines.size(), 1, zv::eDouble, int(width) * 8, 64,
                        zv::ePixel, false, image.compression) != 0)
        return false;

    double* out = reinterpret_cast<double*>(image.data);
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() != width)
            return false;
        for (const QByteArray& field : fields)
            *out++ = FieldValue(field);
    }
    return true;
}

// Readers that fill the record themselves leave the caller an empty one when they fail.
bool EmptiedOnFailure(bool loaded, zv::SxImageBuf& image)
{
    if (!loaded)
        zv::FreeBuffer(image);
    return loaded;
}

} // namespace

ImageLoader::~ImageLoader() = default;

ImageLoader* ImageLoader::instance() { return new FileImageLoader(); }

FileImageLoader::FileImageLoader() : QObject(nullptr) {}

FileImageLoader::~FileImageLoader() = default;

bool FileImageLoader::load(QMap<QString, QVariant> options, zv::SxImageBuf& image, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };

    const auto found = options.constFind(QStringLiteral("filename"));
    if (found == options.constEnd())
        return fail(tr("File name is not specified."));
    const QString path = found.value().toString();
    if (!QFileInfo::exists(path))
        return fail(tr("Filename %1 does not exist.").arg(path));

    const QString suffix = QFileInfo(path).suffix().toLower();
    bool loaded = false;
    if (suffix == QLatin1String("txt"))
        loaded = EmptiedOnFailure(ReadTextMatrix(path, image), image);
    else if (suffix == QLatin1String("mat"))
        loaded = EmptiedOnFailure(matlab::LoadImageFromMat(path, image, nullptr), image);
    else
        loaded = LoadImageFromFile(path, image, nullptr);

    if (!loaded)
        return fail(tr("Cannot load the %1.").arg(path));
    return true;
}

} // namespace util
