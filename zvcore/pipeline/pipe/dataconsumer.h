#pragma once

// The items at the ends of a pipe's branches. A consumer follows a source or a processor and
// has no successor; in pull feed it asks the source for the next frame after consuming one,
// delayed as its maximum frame rate calls for. CxDataConsumer hands each frame to a data
// eater, a plain object such as a view.

#include "zvcore/pipeline/pipe/pipeitem.h"

namespace zv {

class IxDataEater;

class ZVCORE_EXPORT IxDataConsumer : public IxPipeItem
{
    Q_OBJECT

public:
    explicit IxDataConsumer(ExFlags flags);
    ~IxDataConsumer() override;

    void emitRequestData();
    // Emits requestFrameNo only in a pipe with pull feed.
    void emitRequestDataNo(int frameNo);
    // Whether the consumer asks for the next frame by itself in pull feed.
    bool emitRequestDataInPullMode() const;
    void setEmitRequestDataInPullMode(bool request);

    bool queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                             const CxMetadata* inputMetadata, CxMetadata* outputMetadata) override;
    bool currentOutputDataInfo(IxDataInfo*& info, CxMetadata* metadata) override;
    // What the first predecessor produces now.
    bool currentInputDataInfo(IxDataInfo*& info, CxMetadata* metadata) override;
    bool acceptAsSuccessor(IxPipeItem* item) override;
    bool acceptAsPrecedessor(IxPipeItem* item) override;

signals:
    void requestData();
    void requestFrameNo(int frmNo);
    void frameConsumed();

protected:
    bool addSuccessor(IxPipeItem* item) override;
    bool removeSuccessor(IxPipeItem* item) override;
    bool processData(IxData* input, IxData*& output) override;
    void onDataAvailable(int frameNo) override;

    // True when the consumer took the object over; on false the caller deletes it.
    virtual bool consumeData(IxData* data) = 0;

private:
    // Deletes what consumeData refuses.
    void consume(IxData* data);

    bool m_requestInPullMode = true;
};

class ZVCORE_EXPORT CxDataConsumer : public IxDataConsumer
{
    Q_OBJECT

public:
    // The eater is not owned and must not be null; it is bound to this consumer for life.
    explicit CxDataConsumer(IxDataEater* eater);
    ~CxDataConsumer() override;

protected:
    bool acceptsData(int frameNo) override;
    bool consumeData(IxData* data) override;

private:
    IxDataEater* m_eater;
};

} // namespace zv
