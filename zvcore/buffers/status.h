#pragma once

// Buffer operations report failure through the unsigned status they return: 0 is success,
// a code with bit 31 set is a failure. Invalid arguments are numbered by their position;
// nothing is thrown and nothing is logged unless an operation says so.

namespace zv {

enum ExStatus : unsigned int {
    eStatusOk = 0,
    eStatusFailed = 0xA0000000u,         // a step of a composite operation failed
    eStatusNoCopyFunction = 0xA0000001u, // copy between allocators, no copy function
    eStatusFileMissing = 0xA0000002u,
    eStatusOutOfMemory = 0xA0000008u,
    eStatusNotFound = 0xA000000Du,
    eStatusFileNotReadable = 0xA000001Eu,
    eStatusChannelLayout = 0xA0004309u,
    eStatusUnsupported = 0xA000430Cu,     // data type, packing, grid or sample size
    eStatusInvalidArgument = 0xA0004313u, // first argument; one more per position
};

// The code for an invalid argument at 1-based position `position`.
constexpr unsigned int InvalidArgument(int position)
{
    return eStatusInvalidArgument + static_cast<unsigned int>(position - 1);
}

constexpr bool Succeeded(unsigned int status) { return status < 0x80000000u; }
constexpr bool Failed(unsigned int status) { return status >= 0x80000000u; }

} // namespace zv
