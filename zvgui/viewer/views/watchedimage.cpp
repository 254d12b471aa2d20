/*
 * Gives the watched-image interface's virtual destructor one out-of-line definition.
 */
#include "zvgui/viewer/views/watchedimage.h"

namespace zv {

IxWatchedImage::~IxWatchedImage() = default;

} // namespace zv
