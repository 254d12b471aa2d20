#pragma once

// What the metadata-tag tests and their tool share without the test framework: a small 8-bit
// RGB result image and the metadata of a PDG-RGB Renyi rectangle configuration.

#include "hm_api/engine/metadata/imagemetadata.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/image/image.h"

#include <QString>

#include <memory>

namespace hmtest {

inline hm::ImageMetadata SampleMetadata()
{
    hm::ImageMetadata md;
    md.inputImage1 = QStringLiteral("cells_001.tif");
    md.inputImage2 = QStringLiteral("cells_002.tif");
    md.pixelSizeInMicrons = 1.25;

    md.preprocessing.inputDataType = 1;
    md.preprocessing.colorBitDepth = 10;
    md.preprocessing.scaledColorBitDepth = 8;
    md.preprocessing.crop = true;
    md.preprocessing.cropLeft = 1;
    md.preprocessing.cropTop = 2;
    md.preprocessing.cropRight = 3;
    md.preprocessing.cropBottom = 4;
    md.preprocessing.removeZeroBin = true;

    md.calcParams.entType = hm::ePDG_RGB;
    md.calcParams.formula = hm::eRenyi;
    md.calcParams.formulaParams = {{QStringLiteral("logbase"), 2.0},
                                   {QStringLiteral("alpha"), 0.75}};
    md.calcParams.calcPIE = false;
    md.calcParams.calcPIED = true;
    md.calcParams.calcG1G2Separated = false;

    md.calcSettings.calcType = hm::eRectangle;
    md.calcSettings.ctrParams = {{QStringLiteral("hw"), 4}, {QStringLiteral("hh"), 2}};

    md.postprocessing.outputNormalization = 1;
    return md;
}

// The sample with a first name of Latin-1 letters (A ring, o umlaut) and an Omega, which
// Latin-1 lacks.
inline hm::ImageMetadata LatinSampleMetadata()
{
    hm::ImageMetadata md = SampleMetadata();
    md.inputImage1 = QStringLiteral("\u00c5ngstr\u00f6m_\u03a9.tif");
    return md;
}

// 6 x 4 pixels of 8-bit RGB with distinct samples; null when the bitmap cannot be made.
inline std::unique_ptr<zv::CxImage> SampleImage()
{
    zv::SxImageBuf buf;
    if (zv::AllocBuffer(buf, 6, 4, 3, zv::eUInt8, 0, 8, zv::ePixel, true, zv::eNoCompression) != 0)
        return nullptr;
    for (int y = 0; y < buf.height; ++y)
        for (int i = 0; i < buf.width * buf.channels; ++i)
            buf.data[std::size_t(y) * buf.stride + i] = static_cast<unsigned char>(10 * y + 7 * i);
    auto image = std::make_unique<zv::CxImage>(buf);
    zv::FreeBuffer(buf);
    if (image->isNull())
        return nullptr;
    return image;
}

} // namespace hmtest
