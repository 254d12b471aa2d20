/*
 * Base loader behaviour. data() wraps each format's data_low() and may then replace a frame's
 * metadata with that of a side file, found from the input path and the metadata subfolder. The
 * buffer, index and frame-text hooks have empty defaults, which loaders override when their format
 * has them. FrameStampText turns a nanosecond time into the text that sequence loaders show.
 */
#include "zvcore/core/data/dataloader.h"
#include "zvcore/buffers/floatcast.h"
#include "zvcore/core/data/sidefile_p.h"
#include "zvcore/core/log/log.h"

#include <QDir>
#include <QFile>

namespace zv {

IxData* IxDataLoader::data(int frame)
{
    IxData* d = data_low(frame);
    if (d == nullptr)
        return nullptr;
    // The import's result is not checked. A frame whose side file is missing or unreadable keeps
    // the metadata data_low gave it, because importMetadataToFile sets nothing until it succeeds.
    if (d->metadata().isEmpty() || m_loadMetadataFromSeparatedFile)
        importMetadata(d, frame);
    return d;
}

void IxDataLoader::setBuffer(const QByteArray& /*buffer*/, const QString& /*format*/) {}

bool IxDataLoader::supportsLoadFromBuffer() const { return false; }

QMap<int, std::uint64_t> IxDataLoader::index() const { return {}; }

QString FrameStampText(std::uint64_t nanoseconds)
{
    // Example: 3,723,250,000,000 ns is 3723.25 s. That gives 1 h with 123.25 s left, then 2 min, 3
    // s and 250 ms, so the text is "01:02:03.250".
    const double s = double(nanoseconds) / 1e9;
    const std::uint64_t h = ClampToUnsigned<std::uint64_t>(s / 3600);
    double r = s - 3600.0 * double(h);
    const std::uint64_t m = ClampToUnsigned<std::uint64_t>(r / 60);
    r -= 60.0 * double(m);
    const std::uint64_t c = ClampToUnsigned<std::uint64_t>(r);
    const std::uint64_t ms = ClampToUnsigned<std::uint64_t>((r - double(c)) * 1000);
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h, 2, 10, zero)
        .arg(m, 2, 10, zero)
        .arg(c, 2, 10, zero)
        .arg(ms, 3, 10, zero);
}

QString IxDataLoader::frameText(int /*frame*/) const { return QString(); }

QString IxDataLoader::metadataSubdir() const { return m_metadataSubdir; }

void IxDataLoader::setMetadataSubdir(const QString& subdir) { m_metadataSubdir = subdir; }

bool IxDataLoader::importMetadata(IxData* d, int /*frame*/)
{
    SxSideFile sideFile;
    if (!MetadataSideFile(inputFile(), m_metadataSubdir, sideFile))
        return false;
    // A missing side-file folder gives false without an error line, like a missing file below;
    // only an unreadable or unparsable file is logged.
    if (!QDir(sideFile.dir).exists())
        return false;
    return importMetadataToFile(d, sideFile.path);
}

bool IxDataLoader::loadMetadataFromSeparatedFile() const { return m_loadMetadataFromSeparatedFile; }

void IxDataLoader::setLoadMetadataFromSeparatedFile(bool enabled)
{
    m_loadMetadataFromSeparatedFile = enabled;
}

bool IxDataLoader::importMetadataToFile(IxData* d, const QString& path)
{
    if (d == nullptr)
        return false;
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        LogError(QStringLiteral("Failed to open the metadata file '%1'.").arg(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    CxMetadata metadata;
    if (!metadata.loadFromXml(QString::fromUtf8(bytes))) {
        LogError(QStringLiteral("Failed to load the metadata file '%1'.").arg(path));
        return false;
    }
    d->setMetadata(std::move(metadata));
    return true;
}

} // namespace zv
