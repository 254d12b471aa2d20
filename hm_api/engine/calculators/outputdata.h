#pragma once

// The outputs of one calculation: the gain planes (doubles, planar, one plane per output
// channel) and the PIE/PDGE and PIED/PDGED value of each plane. It takes over the image it
// is given and frees it when destroyed, so it cannot be copied. Channel arguments are not
// tested: callers pass planes of the image.

#include "hm_api/hm_api_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <memory>

namespace hm {

class HM_API_EXPORT OutputData
{
public:
    // Takes the record over; both sums start at 0.0 for every channel.
    explicit OutputData(const zv::SxImageBuf& image);
    ~OutputData();
    OutputData(const OutputData&) = delete;
    OutputData& operator=(const OutputData&) = delete;

    zv::SxImageBuf& image() { return m_image; }
    const zv::SxImageBuf& image() const { return m_image; }

    double PIE(int channel) const { return m_PIE[channel]; }
    double PIED(int channel) const { return m_PIED[channel]; }
    double* PIE() { return m_PIE.get(); }
    const double* PIE() const { return m_PIE.get(); }
    double* PIED() { return m_PIED.get(); }
    const double* PIED() const { return m_PIED.get(); }
    void setPIE(int channel, double value) { m_PIE[channel] = value; }
    void setPIED(int channel, double value) { m_PIED[channel] = value; }

private:
    zv::SxImageBuf m_image;
    std::unique_ptr<double[]> m_PIE;
    std::unique_ptr<double[]> m_PIED;
};

} // namespace hm
