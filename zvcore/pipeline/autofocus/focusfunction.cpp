/*
 * Out-of-line destructor of the sharpness-measure interface, its only code.
 */
#include "zvcore/pipeline/autofocus/focusfunction.h"

namespace zv {

IxFocusFunction::~IxFocusFunction() = default;

} // namespace zv
