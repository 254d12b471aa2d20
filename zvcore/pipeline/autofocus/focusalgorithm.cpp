#include "zvcore/pipeline/focusalgorithm.h"

namespace zv {

IxFocusAlgorithm::~IxFocusAlgorithm() = default;

} // namespace zv
