#pragma once

// An item in the middle of a pipe that turns each input object into an output object. It
// follows a source or a processor and is followed by processors and consumers.

#include "zvcore/pipeline/pipe/pipeitem.h"

namespace zv {

class ZVCORE_EXPORT IxDataProcessor : public IxPipeItem
{
    Q_OBJECT

public:
    explicit IxDataProcessor(ExFlags flags);
    ~IxDataProcessor() override;

    // What the first predecessor produces now.
    bool currentInputDataInfo(IxDataInfo*& info, CxMetadata* metadata) override;
    // queryOutputDataInfo applied to currentInputDataInfo.
    bool currentOutputDataInfo(IxDataInfo*& info, CxMetadata* metadata) override;
    bool acceptAsSuccessor(IxPipeItem* item) override;
    bool acceptAsPrecedessor(IxPipeItem* item) override;
};

} // namespace zv
