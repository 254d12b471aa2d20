#pragma once

// The inputs of one calculation: one planar image (PIG) or two consecutive ones (PDG), the
// 8-bit mask that selects pixels, the image type and the Bayer grid. It takes over the
// buffers it is given and frees them when destroyed, so it cannot be copied.

#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/hm_api_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QList>

namespace hm {

class HM_API_EXPORT InputData
{
public:
    // The records are taken over: the caller no longer frees these buffers.
    InputData(const QList<zv::SxImageBuf>& images, const zv::SxImageBuf& mask, ImageType type,
              zv::ExBayerGrid grid);
    ~InputData();
    InputData(const InputData&) = delete;
    InputData& operator=(const InputData&) = delete;

    const QList<zv::SxImageBuf>& images() const { return m_images; }
    const zv::SxImageBuf& mask() const { return m_mask; }
    // Non-zero mask bytes, counted once by the constructor.
    qint32 maskPixCount() const { return m_maskPixCount; }
    ImageType type() const { return m_type; }
    zv::ExBayerGrid bayerGrid() const { return m_bayerGrid; }

private:
    QList<zv::SxImageBuf> m_images;
    zv::SxImageBuf m_mask;
    qint32 m_maskPixCount = 0;
    ImageType m_type = eImageRGBOrGray;
    zv::ExBayerGrid m_bayerGrid = zv::eBayerNone;
};

} // namespace hm
