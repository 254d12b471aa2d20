#pragma once

// A plain object that receives the frames of a CxDataConsumer, such as a view. eatData runs in
// the consumer's thread, canEatNow there and in the producer's thread: an eater that hands
// frames to another thread guards them itself.

#include "zvcore/zvcore_global.h"

namespace zv {

class CxDataConsumer;
class IxData;

class ZVCORE_EXPORT IxDataEater
{
public:
    IxDataEater() = default;
    IxDataEater(const IxDataEater&) = default;
    IxDataEater& operator=(const IxDataEater&) = default;
    virtual ~IxDataEater();

    // True when the eater took the object over.
    virtual bool eatData(IxData* data) = 0;
    virtual bool canEatNow(int frameNo) = 0;

    // Asks for the next frame through the consumer, in pull feed.
    void requestData();
    CxDataConsumer* consumer() const { return m_consumer; }

private:
    friend class CxDataConsumer;

    CxDataConsumer* m_consumer = nullptr;
};

} // namespace zv
