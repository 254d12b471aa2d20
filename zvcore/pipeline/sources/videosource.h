#pragma once

// A data source that plays an image sequence through an image-sequence loader: frame by frame
// on request in pull feed, or paced by a timer at the sequence's frame rate in push feed,
// looping back to the first frame. The loader serves one thread at a time. Failures give
// false and a framework error line.

#include "zvcore/pipeline/pipe/datasource.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <cstdint>

class QTimer;

namespace zv {

class IxImageDataLoader;

class ZVCORE_EXPORT CxVideoSource : public IxDataSource
{
    Q_OBJECT

public:
    CxVideoSource();
    ~CxVideoSource() override;

    // Takes the loader over; refused while the pipe is started.
    bool setLoader(IxImageDataLoader* loader);
    IxImageDataLoader* loader() const;
    QString frameText(int frame) const;
    // Frame number to timestamp.
    QMap<int, std::uint64_t> index() const;

    virtual int framesCount() const;

    QString title() const override;
    bool currentOutputDataInfo(IxDataInfo*& info, CxMetadata* metadata) override;
    ExSourceType sourceType() const override;

protected slots:
    void onRequestData() override;
    void onRequestFrameNo(int frameNo) override;

protected:
    bool setupStart() override;
    bool setupStop() override;
    void triggerDataLow() override;

private slots:
    void onPushTimeout();

private:
    IxImageDataLoader* m_loader = nullptr;
    IxDataInfo* m_cachedInfo = nullptr;
    int m_nextFrame = 0;
    QTimer* m_pushTimer = nullptr;
    // Innermost lock, held for every call into the loader and for the cached description:
    // the viewer asks from its own thread while the source reads frames.
    mutable QMutex m_loaderMutex;
};

} // namespace zv
