/*
 * Holds the images and mask of one calculation. It counts the mask's nonzero (selected) pixels
 * when built and frees every buffer it holds when destroyed.
 */
#include "hm_api/engine/calculators/inputdata.h"

#include "zvcore/buffers/memory.h"

namespace hm {

InputData::InputData(const QList<zv::SxImageBuf>& images, const zv::SxImageBuf& mask,
                     ImageType type, zv::ExBayerGrid grid)
    : m_images(images), m_mask(mask), m_type(type), m_bayerGrid(grid)
{
    if (!m_mask.data)
        return;
    for (int y = 0; y < m_mask.height; ++y) {
        // Rows are stride bytes apart. The product is taken in size_t so tall masks cannot
        // overflow int.
        const unsigned char* row = m_mask.data + std::size_t(y) * std::size_t(m_mask.stride);
        for (int x = 0; x < m_mask.width; ++x)
            m_maskPixCount += row[x] != 0;
    }
}

InputData::~InputData()
{
    zv::FreeBuffer(m_images);
    zv::FreeBuffer(m_mask);
}

} // namespace hm
