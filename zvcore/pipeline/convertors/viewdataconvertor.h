#pragma once

// A pipe processor that makes the display image of a view: the whole image, one colour
// channel, one green of a Bayer cell or a quick demosaic, chosen by the output mode. Mono
// images can be taken as Bayer mosaics of an assumed grid. The result keeps the source image
// beside the display image, so a view can show source values. Setters may be called while the
// pipe runs; the next frame follows them. Failures give false and a framework error line; the
// input then stays with the caller.

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/pipeline/pipe/dataprocessor.h"

namespace zv {

class ZVCORE_EXPORT CxViewDataConvertor : public IxDataProcessor
{
    Q_OBJECT

public:
    enum ExOutputMode : qint32 {
        eWholeImage = 0,
        eRed = 1,
        eGreen = 2,
        eGreenSecondRow = 3,
        eBlue = 4,
        eDemosaiced = 5,
    };
    Q_ENUM(ExOutputMode)

    CxViewDataConvertor();
    ~CxViewDataConvertor() override;

    // 0 while mono images are taken as mosaics without a grid (grid 4).
    ExOutputMode outputMode() const;
    // Any value is stored; one the image cannot show fails at the next frame.
    void setOutputMode(ExOutputMode mode);
    ExBayerGrid assumeBayerGrid() const;
    bool assumeBayerGridEnabled() const;
    void setAssumeBayerGrid(ExBayerGrid grid);
    void setAssumeBayerGridEnabled(bool enabled);
    // The grid is stored only when this switches the assumption on.
    void setAssumeBayerGridEnabled(bool enabled, ExBayerGrid grid);

    bool queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                             const CxMetadata* inputMetadata, CxMetadata* outputMetadata) override;
    bool currentInputDataInfo(IxDataInfo*& info, CxMetadata* metadata) override;

protected:
    bool processData(IxData* input, IxData*& output) override;

private:
    ExOutputMode outputMode_noLock() const;
    // The output description for the given mode.
    bool describeOutput(const IxDataInfo* input, IxDataInfo*& output, ExOutputMode mode) const;

    ExOutputMode m_outputMode = eWholeImage;
    bool m_assumeBayer = false;
    ExBayerGrid m_assumedGrid = eBayerNone;
};

} // namespace zv
