#pragma once

// The image files of one folder as a sequence of frames. Each frame is read when asked for,
// through the image format manager, so the loader knows no file format itself. Frame times
// are made up from a frame rate. Failures are false or null results and framework error lines.

#include "zvcore/core/data/dataloader.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zv {

class ZVCORE_EXPORT CxDirImageSequenceLoader : public IxImageDataLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxDirImageSequenceLoader() = default;

    // Lists the folder's files that match the name filter, sorted by name (case-sensitive).
    // An empty path or a folder without such files leaves no frames.
    bool load() override;
    bool loaded() const override;
    // Empties the file list and the index.
    void unload() override;
    int sequenceSize() override;
    // The folder, not a file.
    QString inputFile() const override;
    // Selects the folder that holds the file.
    void setInputFile(const QString& file) override;
    // None: the format managers never offer this loader.
    QList<CxDataFormat> supportedDataFormats() const override;
    QMap<int, std::uint64_t> index() const override;
    // The frame's time as hh:mm:ss.zzz; empty outside the index.
    QString frameText(int frame) const override;
    double loadedFps() override;

    QString path() const;
    // A '/' is appended unless the text is empty or ends in one; the file list and the index
    // are emptied.
    void setPath(const QString& path);
    QString nameFilter() const;
    // A wildcard pattern, used from the next load on; empty means every file.
    void setNameFilter(const QString& filter);
    QStringList files() const;
    void setFiles(const QStringList& files);
    // Ignored unless above 0.
    void setFps(double fps);

protected:
    // The file's first frame with this frame number, or null. Its colour depth is raised to
    // the highest depth delivered since the last load, so frames never report less depth
    // than one read before them.
    IxData* data_low(int frame) override;

private:
    // The index describes the listed files only.
    void clearFiles();
    void updateIndex();

    QString m_path;
    QString m_nameFilter;
    QStringList m_files;
    double m_fps = 1.0;
    QMap<int, std::uint64_t> m_index;
    int m_highestColorBitDepth = 0;
};

} // namespace zv
