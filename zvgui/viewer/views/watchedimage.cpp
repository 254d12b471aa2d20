#include "zvgui/viewer/watchedimage.h"

namespace zv {

IxWatchedImage::~IxWatchedImage() = default;

} // namespace zv
