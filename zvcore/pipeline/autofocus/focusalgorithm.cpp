/*
 * Out-of-line destructor of the focusing-algorithm interface, its only code.
 */
#include "zvcore/pipeline/autofocus/focusalgorithm.h"

namespace zv {

IxFocusAlgorithm::~IxFocusAlgorithm() = default;

} // namespace zv
