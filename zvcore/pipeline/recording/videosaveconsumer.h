#pragma once

// Records the frames that reach it into an image sequence through a saver able to write
// sequences, numbering them from 0 at every start. When the volume that receives the sequence
// runs low on room, it refuses the frame and has the whole pipe stopped (in the pipe's own
// thread), which closes the sequence.

#include "zvcore/pipeline/pipe/dataconsumer.h"

namespace zv {

class IxImageDataSaver;

class ZVCORE_EXPORT CxVideoSaveConsumer : public IxDataConsumer
{
    Q_OBJECT

public:
    CxVideoSaveConsumer();
    // Deletes the saver.
    ~CxVideoSaveConsumer() override;

    // Refused while the consumer runs, the present saver kept (and the new one the caller's).
    // Otherwise the previous saver is deleted and this one owned.
    bool setVideoSaver(IxImageDataSaver* saver);
    IxImageDataSaver* saver() const;

protected:
    bool setupStart() override;
    bool setupStop() override;
    bool consumeData(IxData* data) override;

private:
    IxImageDataSaver* m_saver = nullptr;
    int m_frameIndex = 0;
    // Between a successful open and the close.
    bool m_open = false;
};

} // namespace zv
