#pragma once

// The base of every loader class: a loader reads one input (a file or a buffer) and hands out
// its frames as new data objects. It can read the metadata of its frames from a side file
// beside the input. Failures are false results and framework error lines.

#include "zvcore/core/data/dataformat.h"
#include "zvcore/core/data/dataobject.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>

namespace zv {

class ZVCORE_EXPORT IxDataLoader : public QObject
{
    Q_OBJECT

public:
    IxDataLoader() = default;

    virtual bool load() = 0;
    virtual bool loaded() const = 0;
    virtual void unload() = 0;
    virtual int sequenceSize() = 0;
    // A new data object of the frame, owned by the caller; its metadata is read from the side
    // file when it has none or when that is asked for.
    virtual IxData* data(int frame);
    virtual QString inputFile() const = 0;
    virtual void setInputFile(const QString& path) = 0;
    virtual void setBuffer(const QByteArray& buffer, const QString& format);
    virtual bool supportsLoadFromBuffer() const;
    virtual QList<CxDataFormat> supportedDataFormats() const = 0;
    // Frame to time in nanoseconds.
    virtual QMap<int, std::uint64_t> index() const;
    virtual QString frameText(int frame) const;
    virtual QString metadataSubdir() const;
    virtual void setMetadataSubdir(const QString& subdir);
    // Reads the side file of the input into d; false when there is none or it fails.
    virtual bool importMetadata(IxData* d, int frame);

    bool loadMetadataFromSeparatedFile() const;
    void setLoadMetadataFromSeparatedFile(bool enabled);
    // Replaces d's metadata by that of the side file at path.
    bool importMetadataToFile(IxData* d, const QString& path);

protected:
    // The format's own reading of one frame.
    virtual IxData* data_low(int frame) = 0;

private:
    QString m_metadataSubdir;
    bool m_loadMetadataFromSeparatedFile = false;
};

// A frame's time stamp (nanoseconds) as "hh:mm:ss.zzz", the hours widening past 99, as
// sequence loaders show their frames.
ZVCORE_EXPORT QString FrameStampText(std::uint64_t nanoseconds);

// Registered under "IxImageDataLoader".
class ZVCORE_EXPORT IxImageDataLoader : public IxDataLoader
{
    Q_OBJECT

public:
    IxImageDataLoader() = default;

    virtual double loadedFps() = 0;
};

} // namespace zv
