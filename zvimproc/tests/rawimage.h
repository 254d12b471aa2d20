#pragma once

// The raw sample files that the check scripts write with numpy's tofile, read into buffers.

#include "zvcore/buffers/imagebuf.h"

#include <fstream>
#include <string>

namespace zvtest {

// Fills the whole pixel memory of img from the file; false when it holds fewer bytes.
inline bool ReadInto(const std::string& path, zv::SxImageBuf& img)
{
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(img.data), std::streamsize(img.dataSize));
    return bool(in);
}

} // namespace zvtest
