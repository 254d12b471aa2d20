#pragma once

// What the MAT reader and writer share: the sample types a matrix holds, ownership of the MAT
// library's variables, and the count of variables written into each file created here (which
// MatClose checks). Included only by the MAT units of vek_utils.

#include "zvcore/buffers/imagebuf.h"

#include <matio.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace matlab {

constexpr std::uint64_t kMaxInt = std::numeric_limits<int>::max();

struct SxSampleClass {
    zv::ExImageDataType type;
    matio_classes matClass;
    matio_types element;
    int bits; // colour bit depth read back; 0: not readable
};

// The class an image of that sample type is written as; null when there is none.
const SxSampleClass* ClassForType(zv::ExImageDataType type);
// The sample type a matrix of that class is read as; null when it is not read.
const SxSampleClass* ReadableClass(matio_classes matClass);

struct VarDeleter {
    void operator()(matvar_t* var) const { Mat_VarFree(var); }
};
using VarPtr = std::unique_ptr<matvar_t, VarDeleter>;

// A variable went into the file of handle: counted when MatOpenWrite created the file.
void CountWrittenVariable(void* handle);

} // namespace matlab
