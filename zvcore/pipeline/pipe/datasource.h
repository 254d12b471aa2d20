#pragma once

// The item at the root of a pipe: it produces data on its own (push feed), when a listener
// asks (pull feed, trigger type 0) or on a software trigger (trigger type 1). It has no
// predecessor and is followed by processors and consumers.

#include "zvcore/pipeline/pipe/pipeitem.h"

#include <QHash>
#include <QList>
#include <QPointer>

namespace zv {

class IxMetadataCapture;

class ZVCORE_EXPORT IxDataSource : public IxPipeItem
{
    Q_OBJECT

public:
    enum ExSourceType : qint32 { eStaticImage = 0, eVideo = 1 };
    Q_ENUM(ExSourceType)
    enum ExDataTriggerType : qint32 { eRequest = 0, eSoftwareTrigger = 1 };
    Q_ENUM(ExDataTriggerType)

    explicit IxDataSource(ExFlags flags);
    ~IxDataSource() override;

    ExDataTriggerType dataTriggerType() const;

    // The request signals are signal signatures (SIGNAL(...)); the frame request may be null.
    // Only while stopped; a requestor already connected is not connected twice.
    bool connectDataRequestor(QObject* requestor, const char* requestSignal,
                              const char* frameRequestSignal);
    bool disconnectDataRequestor(QObject* requestor, const char* requestSignal,
                                 const char* frameRequestSignal);
    bool isRequestorConnected(QObject* requestor) const;

    // Captures are not owned.
    void addMetadataCapture(IxMetadataCapture* capture);
    QList<IxMetadataCapture*> metadataCapture() const;
    // Appends what each enabled capture makes of data to metadata.
    void captureMetadata(CxMetadata* metadata, const IxData* data);
    bool captureMetadataEnabled() const;
    void setCaptureMetadataEnabled(bool enabled);

    bool queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                             const CxMetadata* inputMetadata, CxMetadata* outputMetadata) override;
    bool currentInputDataInfo(IxDataInfo*& info, CxMetadata* metadata) override;
    bool acceptAsSuccessor(IxPipeItem* item) override;
    bool acceptAsPrecedessor(IxPipeItem* item) override;

    virtual ExSourceType sourceType() const = 0;
    virtual ExDataTriggerType dataTriggerType_nolock();
    // Only while stopped.
    virtual bool setDataTriggerType(ExDataTriggerType type);

public slots:
    // Produces one frame when the trigger type is 1.
    virtual void triggerData();

protected slots:
    virtual void onRequestData() = 0;
    virtual void onRequestFrameNo(int frmNo);

protected:
    bool addSuccessor(IxPipeItem* item) override;
    bool removeSuccessor(IxPipeItem* item) override;
    bool addPrecedessor(IxPipeItem* item) override;
    bool removePrecedessor(IxPipeItem* item) override;
    // Sources take no input: the object is deleted.
    bool processData(IxData* input, IxData*& output) override;
    bool acceptsData(int frameNo) override;
    void onDataAvailable(int frameNo) override;

    // Produces one data object and hands it to the output queue.
    virtual void triggerDataLow() = 0;

private:
    // Whether the requestor is connected: a destroyed one is not, whatever object now has its
    // address.
    bool isRequestor_noLock(QObject* requestor) const;

    ExDataTriggerType m_triggerType = eRequest;
    // Each requestor, watched: one may be destroyed while connected, once it has left the pipe
    // of a running source.
    QHash<QObject*, QPointer<QObject>> m_requestors;
    QList<IxMetadataCapture*> m_captures;
    bool m_captureMetadata = false;
};

} // namespace zv
