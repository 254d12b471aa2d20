#pragma once

// A pipe processor that turns any image into a display image: four interleaved uint8
// channels. An image already in that form passes through untouched. Failures give false and
// a framework error line; the input then stays with the caller.

#include "zvcore/pipeline/pipe/dataprocessor.h"

namespace zv {

class ZVCORE_EXPORT CxRGB32Convertor : public IxDataProcessor
{
    Q_OBJECT

public:
    CxRGB32Convertor();
    ~CxRGB32Convertor() override;

    bool queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                             const CxMetadata* inputMetadata, CxMetadata* outputMetadata) override;

protected:
    bool processData(IxData* input, IxData*& output) override;
};

} // namespace zv
