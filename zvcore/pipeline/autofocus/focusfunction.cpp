#include "zvcore/pipeline/focusfunction.h"

namespace zv {

IxFocusFunction::~IxFocusFunction() = default;

} // namespace zv
