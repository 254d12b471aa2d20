#pragma once

// Descriptions of the kind of data a pipeline item produces or accepts. Pipe items cast an
// IxDataInfo to the class they expect and read its fields.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

class ZVCORE_EXPORT IxDataInfo
{
public:
    IxDataInfo() = default;
    IxDataInfo(const IxDataInfo&) = default;
    IxDataInfo& operator=(const IxDataInfo&) = default;
    virtual ~IxDataInfo();

    // A new copy, owned by the caller.
    virtual IxDataInfo* clone() const = 0;
};

class ZVCORE_EXPORT CxImageDataInfo : public IxDataInfo
{
public:
    CxImageDataInfo() = default;
    explicit CxImageDataInfo(const SxImageInfo& info) : imageInfo(info) {}

    IxDataInfo* clone() const override;

    SxImageInfo imageInfo;
};

} // namespace zv
