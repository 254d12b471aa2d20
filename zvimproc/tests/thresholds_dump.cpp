// Runs the thresholds, the Otsu thresholds and the border images on an image written by
// check_thresholds.py and writes the results beside it, so that the script can compare them
// with numpy's and skimage's.
//
// thresholds_dump <folder>...; each folder holds image.raw, mask.raw and case.txt: width,
// height, channels, data type, bits, packing, channel layout, four thresholds, four lows,
// four highs, four byte values, the four border widths (left, top, right, bottom) and a
// rectangle (x, y, width, height). Results: binary.raw, masked.raw (over bytes of 0xA5),
// gt.raw, kept.raw, gtcolour.raw, keptcolour.raw, inplace.raw (one channel only),
// mirror.raw, mirrorrect.raw, safe.raw; one JSON line per folder, holding the Otsu
// thresholds of a one-channel image. One run serves many images: the program's start-up
// costs more than its work.

#include "zvimproc/operations/borders.h"
#include "zvimproc/operations/otsu.h"
#include "zvimproc/operations/threshold.h"

#include "dumptool.h"

#include "zvcore/buffers/scopedbuffer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace zv;

namespace {

// A variant of the kind the script's numbers take for the sample type.
QVariant Number(double v, ExImageDataType type)
{
    if (type == eFloat || type == eDouble)
        return v;
    return qlonglong(v);
}

bool Write(const std::string& path, const SxImageBuf& img)
{
    std::ofstream out(path, std::ios::binary);
    return quiltest::WriteSamples(out, img);
}

// A destination of the source's format, packed rows, every byte set to fill.
unsigned int Like(const SxImageBuf& src, SxImageBuf& dst, ExImageDataType type, int fill)
{
    const unsigned int status =
        quiltest::AllocPacked(dst, src.width, src.height, src.channels, type,
                              type == src.dataType ? src.colorBitDepth : 8, src.packing);
    if (status)
        return status;
    dst.channelLayout = src.channelLayout;
    std::memset(dst.data, fill, dst.dataSize);
    return 0;
}

// The results for one folder; the exit code of its failure, or 0.
int RunCase(const std::string& dir)
{
    std::ifstream description(dir + "/case.txt");
    int w = 0, h = 0, channels = 0, typeCode = 0, bits = 0, packingCode = 0, layout = 0;
    double t[4], lo[4], hi[4];
    int values[4], border[4], rect[4];
    if (!(description >> w >> h >> channels >> typeCode >> bits >> packingCode >> layout))
        return 2;
    for (double* list : {t, lo, hi})
        for (int i = 0; i < 4; ++i)
            description >> list[i];
    for (int* list : {values, border, rect})
        for (int i = 0; i < 4; ++i)
            description >> list[i];
    if (!description)
        return 2;
    const auto type = ExImageDataType(typeCode);
    QVariant thresholds[4], lows[4], highs[4];
    uchar bytes[4];
    for (int i = 0; i < 4; ++i) {
        thresholds[i] = Number(t[i], type);
        lows[i] = Number(lo[i], type);
        highs[i] = Number(hi[i], type);
        bytes[i] = uchar(values[i]);
    }

    ScopedBuffer images[12];
    SxImageBuf &img = images[0].buf, &mask = images[1].buf, &binary = images[2].buf,
               &masked = images[3].buf, &gt = images[4].buf, &kept = images[5].buf,
               &gtColour = images[6].buf, &keptColour = images[7].buf, &mirror = images[8].buf,
               &mirrorRect = images[9].buf, &safe = images[10].buf;
    if (quiltest::AllocPacked(img, w, h, channels, type, bits, ExPixelPacking(packingCode)) ||
        quiltest::AllocPacked(mask, w, h, 1, eUInt8, 8))
        return 3;
    img.channelLayout = layout;
    if (!quiltest::ReadInto(dir + "/image.raw", img) ||
        !quiltest::ReadInto(dir + "/mask.raw", mask))
        return 4;

    quiltest::StepCheck step;
    if (step.status(Like(img, binary, type, 0), "allocation") &&
        step.status(ThresholdBinary(img, binary, thresholds, lows, highs), "ThresholdBinary"))
        step(Write(dir + "/binary.raw", binary), "binary.raw");
    if (step.status(Like(img, masked, type, 0xA5), "allocation") &&
        step.status(ThresholdBinaryMasked(img, mask, masked, thresholds, lows, highs),
                    "ThresholdBinaryMasked"))
        step(Write(dir + "/masked.raw", masked), "masked.raw");
    for (bool colourOnly : {false, true}) {
        SxImageBuf& bytesOut = colourOnly ? gtColour : gt;
        SxImageBuf& keptOut = colourOnly ? keptColour : kept;
        const std::string suffix = colourOnly ? "colour.raw" : ".raw";
        if (step.status(Like(img, bytesOut, eUInt8, 0xA5), "allocation") &&
            step.status(ThresholdBinaryGT(img, bytesOut, thresholds, bytes, colourOnly),
                        "ThresholdBinaryGT"))
            step(Write(dir + "/gt" + suffix, bytesOut), "gt" + suffix);
        if (step.status(Like(img, keptOut, type, 0), "allocation")) {
            std::memcpy(keptOut.data, img.data, img.dataSize); // both packed alike
            if (step.status(ThresholdGT(keptOut, thresholds, lows, colourOnly), "ThresholdGT"))
                step(Write(dir + "/kept" + suffix, keptOut), "kept" + suffix);
        }
    }
    const bool integer = type != eFloat && type != eDouble;
    if (channels == 1 && integer &&
        step.status(ThresholdBinary(img, thresholds[0], lows[0], highs[0]), "in place"))
        step(Write(dir + "/inplace.raw", img), "inplace.raw");
    if (!quiltest::ReadInto(dir + "/image.raw", img))
        return 4;

    if (packingCode == ePixel && (type == eUInt8 || type == eUInt16)) {
        if (step.status(AllocAndCreateMirroredBorderImage(img, mirror, border[0], border[1],
                                                          border[2], border[3]),
                        "mirror"))
            step(Write(dir + "/mirror.raw", mirror), "mirror.raw");
        mirrorRect = img;
        mirrorRect.width = rect[2] + border[0] + border[2];
        mirrorRect.height = rect[3] + border[1] + border[3];
        mirrorRect.data = nullptr;
        mirrorRect.stride = 0;
        if (step.status(AllocBuffer(mirrorRect, mirrorRect, false), "allocation") &&
            step.status(CreateImageWithMirroredBorder(
                            img, QRect(rect[0], rect[1], rect[2], rect[3]), mirrorRect, border[0],
                            border[1], border[2], border[3]),
                        "mirrored rectangle"))
            step(Write(dir + "/mirrorrect.raw", mirrorRect), "mirrorrect.raw");
        if (step.status(InitSafeBorder(img, safe, border[0], border[1], border[2], border[3]),
                        "safe border"))
            step(Write(dir + "/safe.raw", safe), "safe.raw");
    }

    if (channels == 1 && (type == eUInt8 || type == eUInt16)) {
        unsigned int otsu = 0, otsuMasked = 0;
        step.status(ComputeOtsuThreshold(img, otsu), "Otsu");
        step.status(ComputeOtsuThresholdMasked(img, mask, otsuMasked), "masked Otsu");
        std::printf("{\"otsu\": %u, \"otsuMasked\": %u}\n", otsu, otsuMasked);
    } else {
        std::printf("{}\n");
    }
    return step.exitCode();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s folder...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        if (const int code = RunCase(argv[i]))
            return code;
    return 0;
}
