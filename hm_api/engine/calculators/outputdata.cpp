/*
 * Allocates one zero-filled PIE slot and one PIED slot per channel (at least one each) and frees
 * the taken image when destroyed.
 */
#include "hm_api/engine/calculators/outputdata.h"

#include "zvcore/buffers/memory.h"

#include <algorithm>

namespace hm {

OutputData::OutputData(const zv::SxImageBuf& image)
    : m_image(image), m_PIE(new double[std::size_t(std::max(image.channels, 1))]()),
      m_PIED(new double[std::size_t(std::max(image.channels, 1))]())
{}

OutputData::~OutputData() { zv::FreeBuffer(m_image); }

} // namespace hm
