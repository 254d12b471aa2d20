#pragma once

// The host side of one cross kernel run: selects the device, copies the planes, mask,
// histograms and tables to it, launches the kernel of the level count, reads the gains (and
// PIED keys) back and always frees what it made and resets the device. Every runtime call
// goes through CurrentCudaRuntime(). Each entry returns false with its reason, formatted into
// `error`, when a step fails.

#include "hm_plugin_CUDA/cudacrosscontext.h"

namespace hm::plugins {

constexpr int kCrossErrorSize = 256;

// PIG of channel `channel` of image 1 into output plane `outputPlane`.
bool crossPIG(int channel, int outputPlane, CudaCrossContext& context,
              char (&error)[kCrossErrorSize]);
// PIG of the two greens of a raw mosaic (planes 1 and 3) taken together.
bool crossPIG_G1G2(int outputPlane, CudaCrossContext& context, char (&error)[kCrossErrorSize]);
// PDG of channel `channel` of image 2 against image 1.
bool crossPDG(int channel, int outputPlane, CudaCrossContext& context,
              char (&error)[kCrossErrorSize]);
bool crossPDG_G1G2(int outputPlane, CudaCrossContext& context, char (&error)[kCrossErrorSize]);

} // namespace hm::plugins
