/*
 * Turns the run's input files into the plane buffers the calculators read. ReadImage loads a file
 * through the image loader, raises its recorded depth to the run's, crops it, splits it into
 * planes and may reduce its significant bits. ReadAndPreprocessImage checks that image against the
 * series reference and may build its mask. CreateInputData reads one image, or a pair for a
 * difference, and wraps them with the mask and the Bayer grid left by the crop. Buffers made
 * before a failure are freed through ScopedBuffer or FreeBuffer, and most failures are reported
 * through run.message.
 */
#include "hm_api/project/workerrun_p.h"

#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"

#include "vek_utils/imageloader.h"

#include "zvcore/buffers/bitshift.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/retype.h"
#include "zvcore/buffers/scopedbuffer.h"
#include "zvcore/buffers/status.h"
#include "zvimproc/histograms/masks/binarymask.h"
#include "zvimproc/histograms/normalisation/normalize.h"

#include <QRect>

#include <algorithm>
#include <cstring>
#include <memory>

namespace hm::workerrun {

namespace {

// A new buffer described like `like` (layout flag, grid and mosaic size included) but with
// the given size, channels, type and depth, without stride. A depth beyond the sample width
// (an 8-bit image recorded with a deeper series depth) is kept in the description only.
bool AllocLike(const zv::SxImageInfo& like, int width, int height, int channels,
               zv::ExImageDataType type, int bits, zv::ExPixelPacking packing, bool zero,
               zv::SxImageBuf& out)
{
    zv::SxImageInfo info = like;
    info.width = width;
    info.height = height;
    info.stride = 0;
    info.channels = channels;
    info.dataType = type;
    info.packing = packing;
    info.compression = zv::eNoCompression;
    // The allocation sees at most the sample width, and the full depth is written back after it:
    // an eUInt8 buffer asked for 12 bits is allocated as 8-bit, then records 12.
    info.colorBitDepth = std::min(bits, 8 * zv::DataTypeSampleSize(type));
    zv::SxImageBuf buf;
    if (zv::Failed(zv::AllocBuffer(info, buf, zero))) {
        zv::FreeBuffer(buf);
        return false;
    }
    buf.colorBitDepth = bits;
    out = buf;
    return true;
}

// The crop rectangle of the run, or the whole image; empty when the margins do not leave a
// part of the image (computed wide: margins come from files).
QRect CropRect(const Preprocessing& pre, const zv::SxImageBuf& image)
{
    if (!pre.crop)
        return QRect(0, 0, image.width, image.height);
    // Example: width 100 with cropLeft 10 and cropRight 20 gives 70; margins that add up past the
    // width give less than 1 and an empty QRect.
    const qint64 width = qint64(image.width) - pre.cropLeft - pre.cropRight;
    const qint64 height = qint64(image.height) - pre.cropTop - pre.cropBottom;
    if (std::min({pre.cropLeft, pre.cropTop, pre.cropRight, pre.cropBottom}) < 0 || width < 1 ||
        height < 1)
        return QRect();
    return QRect(pre.cropLeft, pre.cropTop, int(width), int(height));
}

} // namespace

zv::ExBayerGrid CropGrid(const Preprocessing& pre)
{
    // Grids outside the four Bayer cells, or a run without a crop, pass through unchanged.
    const zv::ExBayerGrid grid = pre.bayerGrid;
    if (!pre.crop || grid < zv::eBGGR || grid > zv::eGRBG)
        return grid;
    // One column on swaps the left and right of the cell, one row on its top and bottom.
    static constexpr zv::ExBayerGrid kColumnOn[] = {zv::eGBRG, zv::eGRBG, zv::eBGGR, zv::eRGGB};
    static constexpr zv::ExBayerGrid kRowOn[] = {zv::eGRBG, zv::eGBRG, zv::eRGGB, zv::eBGGR};
    zv::ExBayerGrid shifted = grid;
    // Only odd margins move the cell, and both shifts can apply. Example: BGGR (B G over G R)
    // cropped by one column starts G B over R G, that is GBRG; cropped by one row as well, it
    // starts R G over G B, that is RGGB.
    if (pre.cropLeft & 1)
        shifted = kColumnOn[shifted];
    if (pre.cropTop & 1)
        shifted = kRowOn[shifted];
    return shifted;
}

namespace {

// The loaded image as planes of the crop rectangle. image is replaced by the result.
bool ToPlanes(const Preprocessing& pre, ImageType imageType, zv::ScopedBuffer& image)
{
    zv::SxImageBuf& src = image.get();
    // Every branch below reads only this rectangle, so the crop happens here.
    const QRect rect = CropRect(pre, src);
    if (rect.isEmpty())
        return false;

    zv::SxImageBuf planes;
    // A single-channel raw frame becomes four half-size planes, one per cell position, with the
    // grid as seen from the crop's corner. An odd crop width or height drops its last column or
    // row: 1001 by 800 gives 500 by 400 planes.
    if (src.channels == 1 && imageType == eImageBayerRaw) {
        if (!AllocLike(src, rect.width() / 2, rect.height() / 2, 4, src.dataType, src.colorBitDepth,
                       zv::ePlanar, false, planes))
            return false;
        if (zv::Failed(zv::ConvertRawToPlanarRaw(src, rect, CropGrid(pre), planes))) {
            zv::FreeBuffer(planes);
            return false;
        }
    } else if (src.channels == 1 || src.packing == zv::ePlanar) {
        // Already planes: handed on as they are, copied only for a crop.
        if (rect == QRect(0, 0, src.width, src.height)) {
            src.packing = zv::ePlanar;
            return true;
        }
        if (!AllocLike(src, rect.width(), rect.height(), src.channels, src.dataType,
                       src.colorBitDepth, zv::ePlanar, false, planes))
            return false;
        if (zv::Failed(zv::CopyBuffer(src, rect, planes, QPoint(0, 0), true))) {
            zv::FreeBuffer(planes);
            return false;
        }
    } else if (src.channels == 3) {
        // A fresh SxImageInfo is used, so the interleaved image's grid and mosaic fields are not
        // carried into the planes.
        if (!AllocLike(zv::SxImageInfo(), rect.width(), rect.height(), 3, src.dataType,
                       src.colorBitDepth, zv::ePlanar, false, planes))
            return false;
        if (zv::Failed(zv::ConvertRGBToPlanar(src, rect, planes))) {
            zv::FreeBuffer(planes);
            return false;
        }
    } else {
        // Interleaved grey with alpha or colour with alpha: relabelling these as planes
        // would scramble their samples.
        return false;
    }
    image.replace(planes);
    return true;
}

// Reduces the samples to `bits` significant bits; image is replaced where the type changes.
bool ScaleTo(int bits, zv::ScopedBuffer& image)
{
    zv::SxImageBuf& src = image.get();
    // Floating samples are normalised jointly into the smallest unsigned type that holds bits: up
    // to 8 gives eUInt8, more gives eUInt16, and bits beyond that type's sample width fail.
    if (src.dataType == zv::eFloat || src.dataType == zv::eDouble) {
        zv::SxImageBuf scaled;
        const zv::ExImageDataType type = bits <= 8 ? zv::eUInt8 : zv::eUInt16;
        if (!AllocLike(src, src.width, src.height, src.channels, type, bits, src.packing, false,
                       scaled) ||
            bits > 8 * zv::DataTypeSampleSize(type)) {
            zv::FreeBuffer(scaled);
            return false;
        }
        const unsigned int status =
            src.dataType == zv::eFloat
                ? zv::ConvertFloatToU(src, scaled, zv::eNormalizeJoint, nullptr, nullptr, true)
                : zv::ConvertDoubleToU(src, scaled, zv::eNormalizeJoint, nullptr, nullptr, true);
        if (zv::Failed(status)) {
            zv::FreeBuffer(scaled);
            return false;
        }
        image.replace(scaled);
        return true;
    }

    // For integer samples the shift is the target minus the current depth. It is negative here,
    // because the caller only scales down: 12-bit data scaled to 8 bits is shifted by -4.
    if (zv::Failed(zv::ShiftBits(src, bits - src.colorBitDepth)))
        return false;
    // This reads the depth as ShiftBits leaves it. Wider data, or data already in bytes, keeps its
    // type; narrower data held in wider samples is retyped to eUInt8.
    if (src.colorBitDepth > 8 || src.dataType == zv::eUInt8)
        return true;
    zv::SxImageBuf bytes;
    if (!AllocLike(src, src.width, src.height, src.channels, zv::eUInt8, src.colorBitDepth,
                   src.packing, false, bytes))
        return false;
    if (zv::Failed(zv::RetypeUToU(src, bytes))) {
        zv::FreeBuffer(bytes);
        return false;
    }
    image.replace(bytes);
    return true;
}

// The 8-bit mask of the image: every pixel, or those not black in every channel.
bool MakeMask(const zv::SxImageBuf& image, bool removeZeroBin, zv::SxImageBuf& out)
{
    zv::SxImageBuf mask;
    // One 8-bit channel of the image's size, allocated zeroed.
    if (!AllocLike(image, image.width, image.height, 1, zv::eUInt8, 8, image.packing, true, mask))
        return false;
    if (removeZeroBin) {
        if (zv::Failed(zv::BinaryMask(image, mask, 0))) {
            zv::FreeBuffer(mask);
            return false;
        }
    } else {
        // Every pixel counts, so each mask byte is set to 1.
        std::memset(mask.data, 1, mask.dataSize);
    }
    out = mask;
    return true;
}

} // namespace

bool ReadImage(const Run& run, int index, ImageType imageType, zv::SxImageBuf& out)
{
    const Preprocessing& pre = run.params.preprocessing;
    // value() yields an empty name for an index out of range. inputDir is joined without a
    // separator, so it must end with one.
    const QString name = run.params.inputFiles.value(index);
    const QString path = run.params.inputDir + name;

    zv::ScopedBuffer image;
    {
        // The loader from instance() is owned here and destroyed at the end of this block, before
        // the image is processed.
        const std::unique_ptr<util::ImageLoader> loader(util::ImageLoader::instance());
        if (!loader) {
            run.message(Worker::tr("Image loader not found."));
            return false;
        }
        QString error;
        if (!loader->load({{QStringLiteral("filename"), path}}, image.get(), &error)) {
            run.message(!error.isEmpty() ? error : Worker::tr("Cannot read '%1'").arg(path));
            return false;
        }
    }

    zv::SxImageBuf& loaded = image.get();
    // A file deeper than the run's depth is refused. A shallower one is only relabelled: a 10-bit
    // file in a 12-bit run is treated as 12-bit data, with its samples unchanged.
    if (loaded.colorBitDepth > pre.colorBitDepth) {
        run.message(Worker::tr("Invalid color bit depth of the image %1.").arg(name));
        return false;
    }
    loaded.colorBitDepth = pre.colorBitDepth;

    if (!ToPlanes(pre, imageType, image)) {
        run.message(Worker::tr("Preprocessing failed for %1").arg(path));
        return false;
    }

    const int bits = pre.scaledColorBitDepth;
    // Scaling applies only when it is asked for (bits above 0) and lowers the depth; a target at
    // or above the current depth leaves the image as it is.
    if (bits > 0 && bits < image.get().colorBitDepth && !ScaleTo(bits, image)) {
        run.message(Worker::tr("Failed to convert the image to %1 bits.").arg(bits));
        return false;
    }

    // release hands ownership of the buffer to the caller, who must free out.
    out = image.release();
    return true;
}

bool ReadAndPreprocessImage(const Run& run, int index, ImageType imageType, zv::SxImageBuf& out,
                            zv::SxImageBuf& mask, bool makeMask, const zv::SxImageInfo& reference)
{
    zv::SxImageBuf read;
    if (!ReadImage(run, index, imageType, read))
        return false;
    zv::ScopedBuffer image(read);
    zv::SxImageBuf& img = image.get();

    // The depth after ReadImage may already be the scaled one. A deeper image is refused, and a
    // shallower one is raised to the series depth.
    if (img.colorBitDepth > reference.colorBitDepth) {
        run.message(Worker::tr("Invalid input image '%1' bit depth (%2) - it doesn't match the "
                               "whole serie bit depth (%3).")
                        .arg(run.params.inputFiles.value(index))
                        .arg(img.colorBitDepth)
                        .arg(reference.colorBitDepth));
        return false;
    }
    img.colorBitDepth = reference.colorBitDepth;

    // The mask is built from the preprocessed image, so it is cropped and in planes like the data.
    // A failure here sends no message.
    if (makeMask && !MakeMask(img, run.params.preprocessing.removeZeroBin, mask))
        return false;
    out = image.release();
    return true;
}

InputData* CreateInputData(const Run& run, ImageType imageType, const zv::SxImageInfo& reference,
                           int first, int second)
{
    zv::SxImageBuf image1;
    zv::SxImageBuf maskBuf;
    // Only the first image brings a mask.
    if (!ReadAndPreprocessImage(run, first, imageType, image1, maskBuf, true, reference))
        return nullptr;
    // These guards free the first image and its mask if the second read fails.
    zv::ScopedBuffer owned1(image1);
    zv::ScopedBuffer mask(maskBuf);

    QList<zv::SxImageBuf> images{image1};
    // A negative second reads a single image. Otherwise the pair (first, second) is read with the
    // same reference, so both images share its depth.
    if (second >= 0) {
        zv::SxImageBuf image2;
        zv::SxImageBuf unused;
        if (!ReadAndPreprocessImage(run, second, imageType, image2, unused, false, reference))
            return nullptr;
        images.append(image2);
    }
    // The first image's guard lets go only once every read has succeeded, just before the buffers
    // are passed to InputData with the grid as seen from the crop's corner.
    owned1.release();
    return new InputData(images, mask.release(), imageType, CropGrid(run.params.preprocessing));
}

OutputData* CreateOutputData(const zv::SxImageInfo& info)
{
    zv::SxImageBuf buf;
    // The buffer takes the described layout unchanged and is not zeroed; on failure it is freed
    // and null is returned.
    if (zv::Failed(zv::AllocBuffer(info, buf, false))) {
        zv::FreeBuffer(buf);
        return nullptr;
    }
    return new OutputData(buf);
}

} // namespace hm::workerrun
