#pragma once

// What a widget showing an image offers to those that follow it: the object that announces
// each new image with the signal imageUpdated() and that sends destroyed() when it goes, and
// a deep copy of the image it shows.

#include "zvgui/zvgui_global.h"

class QObject;

namespace zv {

class CxImageData;

class ZVGUI_EXPORT IxWatchedImage
{
public:
    virtual ~IxWatchedImage();

    // The sender of imageUpdated() and destroyed(QObject*); lives in the GUI thread.
    virtual QObject* watchedObject() = 0;
    // A copy that the caller owns, or null when no image is shown.
    virtual CxImageData* cloneImage() const = 0;
};

} // namespace zv
