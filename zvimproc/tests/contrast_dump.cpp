// Runs the cases that check_contrast.py hands it: stretching, equalisation, matching and
// background correction of its images, whose results the script compares with numpy's.
//
// contrast_dump <folder> <tag>, reading one case a line from standard input:
//   <name> <operation> <width> <height> <channels> <destination channels> <data type> <bits>
//   <packing> <numbers...>
// The source is <name>-src.raw, the destination's first content <name>-dst.raw, a mask,
// reference or background <name>-aux.raw (all packed rows); the result goes to
// <name>-out-<tag>.raw.

#include "zvimproc/operations/backgroundcorrection.h"
#include "zvimproc/operations/contraststretch.h"
#include "zvimproc/operations/histogramequalisation.h"

#include "zvcore/buffers/status.h"

#include "dumptool.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace zv;

namespace {

// Owns one image buffer with packed rows of the given size, channel count, type, bit depth and
// packing, and frees it on destruction. Copying is deleted so the buffer is freed only once. load
// fails at once when allocation left no data.
struct Packed {
    SxImageBuf buf;

    Packed(int w, int h, int channels, ExImageDataType type, int bits, ExPixelPacking packing)
    {
        quiltest::AllocPacked(buf, w, h, channels, type, bits, packing);
    }
    ~Packed() { FreeBuffer(buf); }
    Packed(const Packed&) = delete;
    Packed& operator=(const Packed&) = delete;

    bool load(const std::string& path) { return buf.data && quiltest::ReadInto(path, buf); }
    bool save(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        return quiltest::WriteSamples(out, buf);
    }
};

// The i-th trailing number of the case line, truncated to int; numbers the line does not give read
// as 0.
int Arg(const std::vector<double>& n, std::size_t i) { return i < n.size() ? int(n[i]) : 0; }

bool RunCase(const std::string& folder, const std::string& tag, const std::string& line)
{
    std::istringstream in(line);
    std::string name, op;
    int w = 0, h = 0, channels = 0, dstChannels = 0, type = 0, bits = 0, packing = 0;
    if (!(in >> name >> op >> w >> h >> channels >> dstChannels >> type >> bits >> packing))
        return false;
    // Every token after the fixed fields is read as a number until one fails to parse.
    std::vector<double> n;
    for (double v; in >> v;)
        n.push_back(v);
    const std::string stem = folder + "/" + name;
    const ExImageDataType t = ExImageDataType(type);
    const ExPixelPacking p = ExPixelPacking(packing);

    Packed src(w, h, channels, t, bits, p);
    Packed dst(w, h, dstChannels, t, bits, p);
    // The masked operations read the auxiliary image as a one-channel 8-bit uint8 interleaved
    // mask, whatever the source's format. Every other operation gives it the source's channels,
    // type, bits and packing.
    const bool masked = op == "masked" || op == "greymasked";
    Packed aux(w, h, masked ? 1 : channels, masked ? eUInt8 : t, masked ? 8 : bits,
               masked ? ePixel : p);
    const bool needsAux = masked || op == "match" || op == "correct" || op == "bgcorrect";
    // The destination is always loaded, so operations that write to it start from the content the
    // script supplied. The auxiliary file is read only when the operation uses it. Any failed read
    // fails the case.
    if (!src.load(stem + "-src.raw") || !dst.load(stem + "-dst.raw") ||
        (needsAux && !aux.load(stem + "-aux.raw")))
        return false;

    // Starting from the unsupported status makes an unknown operation name fail the case. The
    // destination is the saved result unless an operation works in place.
    unsigned int status = eStatusUnsupported;
    const Packed* result = &dst;
    if (op == "plain") {
        status = ThresholdAndStretchHistogram(src.buf, Arg(n, 0), Arg(n, 1), Arg(n, 2));
        // The in-place stretch changes the source itself, so the source is saved.
        result = &src;
    } else if (op == "todst") {
        status = ThresholdAndStretchHistogram(src.buf, Arg(n, 0), dst.buf, Arg(n, 1), Arg(n, 2),
                                              Arg(n, 3));
    } else if (op == "masked") {
        status = ThresholdAndStretchHistogramMasked(src.buf, Arg(n, 0), dst.buf, Arg(n, 1), aux.buf,
                                                    Arg(n, 2), Arg(n, 3));
    } else if (op == "grey") {
        status = ThresholdAndStretchHistogramGray(src.buf, dst.buf, Arg(n, 0), Arg(n, 1));
    } else if (op == "greymasked") {
        status =
            ThresholdAndStretchHistogramGrayMasked(src.buf, aux.buf, dst.buf, Arg(n, 0), Arg(n, 1));
    } else if (op == "greyraw") {
        status = ThresholdAndStretchHistogramGrayRawPlanar(src.buf, dst.buf, Arg(n, 0), Arg(n, 1));
    } else if (op == "green") {
        status = ThresholdAndStretchHistogramGreenRawPlanar(src.buf, dst.buf, Arg(n, 0), Arg(n, 1),
                                                            Arg(n, 2));
    } else if (op == "equalise") {
        status = HistogramEqualize(src.buf, dst.buf);
    } else if (op == "match") {
        status = HistogramMatch(src.buf, aux.buf, dst.buf);
    } else if (op == "correct") {
        // a, b and, when given, one factor per channel.
        const std::vector<double> factors(n.begin() + std::min<std::size_t>(2, n.size()), n.end());
        status = CorrectBackground(src.buf, aux.buf, dst.buf, n.at(0), n.at(1),
                                   factors.empty() ? nullptr : factors.data());
    } else if (op == "bgcorrect") {
        const std::vector<double> factors(n.begin() + std::min<std::size_t>(1, n.size()), n.end());
        // Here the first number is the only scalar and the rest are the factors; the correction
        // changes the source in place.
        status = BackgroundCorrection(aux.buf, src.buf, Arg(n, 0), factors.data());
        result = &src;
    }
    if (status != eStatusOk) {
        std::fprintf(stderr, "%s: %s failed: 0x%08X\n", name.c_str(), op.c_str(), status);
        return false;
    }
    // The tag in the output name lets runs with different tags write side by side without
    // overwriting each other.
    return result->save(stem + "-out-" + tag + ".raw");
}

} // namespace

int main(int argc, char** argv)
{
    // Needs the folder and the tag, and returns 2 without them.
    if (!quiltest::HasArguments(argc, argv, 2, "<folder> <tag> < cases"))
        return 2;
    int failed = 0;
    // Every non-empty line is run even after a failure; the exit code is 1 if any case failed.
    for (std::string line; std::getline(std::cin, line);)
        failed += !line.empty() && !RunCase(argv[1], argv[2], line);
    return failed == 0 ? 0 : 1;
}
