#pragma once

// Reads a recorded image sequence: an index file ".sequence" and a frames folder beside it.
// The index names the frame files and their time stamps; each frame is read when asked for,
// through one ordinary image loader chosen by the first frame's suffix. Failures are false or
// null results and framework error lines.

#include "zvgui/zvgui_global.h"

#include "zvcore/core/data/dataloader.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zv {

class ZVGUI_EXPORT CxImageSequenceLoader : public IxImageDataLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxImageSequenceLoader();
    ~CxImageSequenceLoader() override;

    // Reads the index and chooses the frame loader.
    bool load() override;
    bool loaded() const override;
    // Drops the file list and the frame loader; the index stays.
    void unload() override;
    int sequenceSize() override;
    QString inputFile() const override;
    // A different file drops the file list and the frame loader.
    void setInputFile(const QString& file) override;
    QList<CxDataFormat> supportedDataFormats() const override;
    QMap<int, std::uint64_t> index() const override;
    // The frame's time as hh:mm:ss.zzz; empty outside the index.
    QString frameText(int frame) const override;
    double loadedFps() override;

    QStringList files() const;
    // The frames folder, ending in a separator.
    QString filesPath() const;
    // Ignored unless above 0; the index is not rebuilt.
    void setFps(double fps);

protected:
    IxData* data_low(int frame) override;

private:
    bool readIndex();

    QString m_inputFile;
    QStringList m_files;
    QString m_filesPath;
    double m_fps = 1.0;
    IxImageDataLoader* m_frameLoader = nullptr;
    QMap<int, std::uint64_t> m_index;
};

} // namespace zv
