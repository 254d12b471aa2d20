#pragma once

// What the small programs behind the numpy and scipy checks share: the argument count, failed
// steps told on standard error with the exit code that CTest sees, and images moved to and
// from the raw files that numpy reads and writes (the samples of every row, plane after
// plane, without row padding).

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/memory.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

namespace quiltest {

// True when the program got `count` arguments; else "usage: <program> <usage>" on standard
// error.
inline bool HasArguments(int argc, char** argv, int count, const char* usage)
{
    if (argc == count + 1)
        return true;
    std::fprintf(stderr, "usage: %s %s\n", argc > 0 ? argv[0] : "tool", usage);
    return false;
}

// The exit code of a step that answered a failing status, after saying so.
inline int Fail(const char* step, unsigned int status)
{
    std::fprintf(stderr, "%s failed: 0x%08X\n", step, status);
    return 1;
}

// The steps of a program that goes on after a failure: each failure is told as it happens,
// the exit code is given at the end.
class StepCheck
{
public:
    // Answers ok.
    bool operator()(bool ok, const std::string& what)
    {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what.c_str());
            m_failed = true;
        }
        return ok;
    }
    // A status of 0 passes.
    bool status(unsigned int status, const std::string& what)
    {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", status);
        return (*this)(status == 0, what + " (" + code + ")");
    }
    int exitCode() const { return m_failed ? 1 : 0; }

private:
    bool m_failed = false;
};

// The unsigned sample type that the checks use for `bits`-bit samples.
inline zv::ExImageDataType SampleTypeForBits(int bits)
{
    return bits <= 8 ? zv::eUInt8 : zv::eUInt16;
}

// Bytes of the samples of one row (of one plane when planar), without padding.
inline std::int64_t PackedRowBytes(const zv::SxImageInfo& img)
{
    return std::int64_t(img.width) * zv::DataTypeSampleSize(img.dataType) *
           (img.packing == zv::ePlanar ? 1 : img.channels);
}

// An image whose rows are packed without padding, as numpy writes them; the status of the
// allocation.
inline unsigned int AllocPacked(zv::SxImageBuf& img, int width, int height, int channels,
                                zv::ExImageDataType type, int bits,
                                zv::ExPixelPacking packing = zv::ePixel)
{
    const int stride =
        width * zv::DataTypeSampleSize(type) * (packing == zv::ePlanar ? 1 : channels);
    return zv::AllocBuffer(img, width, height, channels, type, stride, bits, packing, false,
                           zv::eNoCompression);
}

// Fills the whole pixel memory of img from the file; false when it holds fewer bytes.
inline bool ReadInto(const std::string& path, zv::SxImageBuf& img)
{
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(img.data), std::streamsize(img.dataSize));
    return bool(in);
}

// The samples of every row, plane after plane, without the padding of the stride; false
// when writing fails.
inline bool WriteSamples(std::ostream& out, const zv::SxImageBuf& img)
{
    const std::int64_t row = PackedRowBytes(img);
    const int rows = img.height * (img.packing == zv::ePlanar ? img.channels : 1);
    for (int y = 0; y < rows; ++y)
        out.write(reinterpret_cast<const char*>(img.data) + std::int64_t(y) * img.stride,
                  std::streamsize(row));
    return bool(out);
}

} // namespace quiltest
