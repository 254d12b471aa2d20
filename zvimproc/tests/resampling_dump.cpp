// Runs the cases that check_resampling.py hands it: resampling, demosaicing and the
// demosaicing pipe processor on its images, whose results the script compares with numpy's.
//
// resampling_dump <folder> <tag>, reading one case a line from standard input:
//   <name> stretch <width> <height> <channels> <bits> <destination width> <destination height>
//   <name> demosaic <width> <height> <bits> <grid> <x> <y> <rect width> <rect height>
//          <destination channels>
//   <name> convert <width> <height> <bits> <grid>
// The source is <name>-src.raw (packed rows, uint8 up to 8 bits, else uint16); the result goes
// to <name>-out-<tag>.raw. A demosaiced destination starts with every byte 0xA5.

#include "zvimproc/operations/demosaicconvertor.h"
#include "zvimproc/operations/demosaicing.h"
#include "zvimproc/operations/resampling.h"

#include "zvcore/buffers/scopedbuffer.h"
#include "zvcore/core/data/dataobject.h"

#include "dumptool.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

using namespace zv;

namespace {

class Convertor : public CxDemosaicConvertor
{
public:
    ~Convertor() override { finishThread(); }
    using CxDemosaicConvertor::processData;
};

bool Save(const std::string& path, const SxImageBuf& img)
{
    std::ofstream out(path, std::ios::binary);
    return quiltest::WriteSamples(out, img);
}

bool RunCase(const std::string& folder, const std::string& tag, const std::string& line,
             quiltest::StepCheck& step)
{
    std::istringstream in(line);
    std::string name, op;
    int w = 0, h = 0;
    if (!(in >> name >> op >> w >> h))
        return false;
    const std::string out = folder + "/" + name + "-out-" + tag + ".raw";
    const auto load = [&](ScopedBuffer& src, int channels, int bits) {
        return quiltest::AllocPacked(src.get(), w, h, channels, quiltest::SampleTypeForBits(bits),
                                     bits) == 0 &&
               quiltest::ReadInto(folder + "/" + name + "-src.raw", src.get());
    };

    if (op == "stretch") {
        int channels = 0, bits = 0, dw = 0, dh = 0;
        if (!(in >> channels >> bits >> dw >> dh))
            return false;
        ScopedBuffer src, dst;
        if (!load(src, channels, bits) ||
            quiltest::AllocPacked(dst.get(), dw, dh, channels, src.get().dataType, bits) != 0)
            return false;
        if (step(Stretch(src.get(), dst.get(), eLinearInterpolation) == 1, name + ": Stretch"))
            step(Save(out, dst.get()), out);
        return true;
    }
    if (op == "demosaic") {
        int bits = 0, grid = 0, x = 0, y = 0, rw = 0, rh = 0, channels = 0;
        if (!(in >> bits >> grid >> x >> y >> rw >> rh >> channels))
            return false;
        ScopedBuffer src, dst;
        if (!load(src, 1, bits) ||
            quiltest::AllocPacked(dst.get(), rw, rh, channels, src.get().dataType, bits) != 0)
            return false;
        src.get().bayerGrid = ExBayerGrid(grid);
        std::memset(dst.get().data, 0xA5, dst.get().dataSize);
        if (step.status(Demosaic(src.get(), QRect(x, y, rw, rh), dst.get(), nullptr),
                        name + ": Demosaic"))
            step(Save(out, dst.get()), out);
        return true;
    }
    if (op == "convert") {
        int bits = 0, grid = 0;
        if (!(in >> bits >> grid))
            return false;
        ScopedBuffer src;
        if (!load(src, 1, bits))
            return false;
        src.get().bayerGrid = ExBayerGrid(grid);
        auto* frame = new CxImageData(nullptr);
        frame->setImageShallow(src.release(), 0, 0, QDateTime());
        Convertor convertor;
        IxData* output = nullptr;
        if (!step(convertor.processData(frame, output), name + ": processData")) {
            delete frame;
            return true;
        }
        const std::unique_ptr<IxData> owned(output);
        step(Save(out, static_cast<CxImageData*>(output)->image()), out);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!quiltest::HasArguments(argc, argv, 2, "folder tag < cases"))
        return 2;
    QCoreApplication app(argc, argv);
    quiltest::StepCheck step;
    for (std::string line; std::getline(std::cin, line);)
        if (!line.empty() && !RunCase(argv[1], argv[2], line, step)) {
            std::fprintf(stderr, "cannot run: %s\n", line.c_str());
            return 2;
        }
    return step.exitCode();
}
