#pragma once

// A data source that publishes one still image, read from a file at every publication or
// held in memory (a snapped image, cloned for every publication): once when the pipe starts
// in push feed, and again at every request. The file's description is read once and kept
// until the name changes. Failures give false or null and a framework error line.

#include "zvcore/pipeline/pipe/datasource.h"

#include <QString>

namespace zv {

class CxImageData;

class ZVCORE_EXPORT CxStaticImageSource : public IxDataSource
{
    Q_OBJECT

public:
    explicit CxStaticImageSource(const QString& filename);
    // Takes the image over.
    explicit CxStaticImageSource(CxImageData* image);
    CxStaticImageSource();
    ~CxStaticImageSource() override;

    // With a held image the name is only recorded (a snapped image that was saved); otherwise
    // refused while started.
    bool setFilename(const QString& filename);
    QString filename() const;
    // Takes the image over only while the source has no file name, description or image.
    bool setImageData(CxImageData* image);
    // The held image passes to the caller.
    CxImageData* takeData();
    void clear();

    QString title() const override;
    bool currentOutputDataInfo(IxDataInfo*& info, CxMetadata* metadata) override;
    ExSourceType sourceType() const override;

protected slots:
    void onPipeStarted() override;
    void onRequestData() override;

protected:
    void triggerDataLow() override;

private:
    // Queues a clone of the held image or the file read anew.
    void publish();

    QString m_filename;
    CxImageData* m_image = nullptr;
    IxDataInfo* m_cachedInfo = nullptr;
    CxMetadata* m_cachedMetadata = nullptr;
};

} // namespace zv
