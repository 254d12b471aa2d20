#pragma once

// The slot for the one application object that framework code may reach without knowing the
// application. It is filled once, before other threads read it, and never emptied; the
// registered object must outlive every reader.

#include "zvcore/zvcore_global.h"

namespace zv {

class ZVCORE_EXPORT IxAppInterface
{
public:
    IxAppInterface() = default;
    IxAppInterface(const IxAppInterface&) = default;
    IxAppInterface& operator=(const IxAppInterface&) = default;
    virtual ~IxAppInterface();

    // The registered object, or null.
    static IxAppInterface* instance();
    // Registers app unless an object is registered already (then false, and the first stays).
    // Null is accepted and leaves the slot empty.
    static bool setInstance(IxAppInterface* app);
};

} // namespace zv
