#pragma once

// A pipe processor that turns each raw mosaic frame (one channel, uint8 or uint16, even
// width and height) into a colour frame of half its width and height, one pixel per 2 x 2
// cell: red, the truncated mean of the two greens and blue, in memory order blue, green, red
// for uint8 and red, green, blue for uint16. The grid comes from each frame or from the
// convertor's setting. The output frame keeps the input's number, time stamp and metadata.
// Settings change only while the item is not started. Failures give false and a framework
// error line; a refused frame stays with the caller.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/pipeline/pipe/dataprocessor.h"

namespace zv {

class ZVIMPROC_EXPORT CxDemosaicConvertor : public IxDataProcessor
{
    Q_OBJECT

public:
    enum ExBayerGridSource : qint32 {
        eGridFromImage = 0,   // each frame's own grid
        eGridFromSetting = 1, // any other value too: the convertor's bayerGrid()
    };
    enum ExDemosaicAlgorithm : qint32 {
        eHalfSize = 0, // the only one implemented
    };

    CxDemosaicConvertor();
    ~CxDemosaicConvertor() override;

    ExDemosaicAlgorithm algorithm() const;
    ExBayerGrid bayerGrid() const;
    ExBayerGridSource bayerGridSource() const;
    // Any value is stored; an unimplemented algorithm makes every frame fail.
    bool setAlgorithm(ExDemosaicAlgorithm algorithm);
    bool setBayerGridSource(ExBayerGridSource source);
    // Grids 0 to 3.
    bool setBayerGrid(ExBayerGrid grid);

    bool queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                             const CxMetadata* inputMetadata, CxMetadata* outputMetadata) override;

protected:
    bool processData(IxData* input, IxData*& output) override;

private:
    bool checkInput(const SxImageInfo& info) const;
    ExBayerGrid gridToUse(const SxImageInfo& info) const;
    static bool isSupportedGrid(ExBayerGrid grid);
    // False, with the error line, while the item is started; the caller holds the state lock.
    bool canChange_noLock() const;

    ExBayerGrid m_bayerGrid = eBayerNone;
    ExBayerGridSource m_gridSource = eGridFromImage;
    ExDemosaicAlgorithm m_algorithm = eHalfSize;
};

} // namespace zv
