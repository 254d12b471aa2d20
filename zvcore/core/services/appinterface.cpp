/*
 * Keeps the application object in a file-local pointer that setInstance fills only while it is
 * still null.
 */
#include "zvcore/core/services/appinterface.h"

namespace zv {

namespace {

IxAppInterface* g_app = nullptr;

} // namespace

IxAppInterface::~IxAppInterface() = default;

IxAppInterface* IxAppInterface::instance() { return g_app; }

bool IxAppInterface::setInstance(IxAppInterface* app)
{
    if (g_app != nullptr)
        return false;
    g_app = app;
    return true;
}

} // namespace zv
