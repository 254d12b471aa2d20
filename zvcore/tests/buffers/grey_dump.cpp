// Runs the grey and luma conversions on images that check_grey.py made. The folder given as the
// only argument holds cases.txt, one case a line:
//   name operation type channels packing layout grid width height redWeight greenWeight blueWeight
// (operation "mean", "weighted" or "luma"), and for each case name.in, the source samples
// without padding (planar: plane after plane). The result's samples are written to name.out,
// again without padding. Images get padded strides that are no multiple of the sample size,
// so that row addressing shows.

#include "zvcore/buffers/grey.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include "dumptool.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace zv;

namespace {

struct Image {
    Image(int w, int h, int channels, ExImageDataType type, ExPixelPacking packing)
    {
        const int row = w * DataTypeSampleSize(type) * (packing == ePlanar ? 1 : channels);
        ok = AllocBuffer(buf, w, h, channels, type, row + 13, 0, packing, true, eNoCompression) ==
             eStatusOk;
        rowBytes = row;
    }
    ~Image() { FreeBuffer(buf); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int rows() const { return buf.height * (buf.packing == ePlanar ? buf.channels : 1); }
    unsigned char* row(int r) const { return buf.data + std::int64_t(r) * buf.stride; }

    SxImageBuf buf;
    int rowBytes = 0;
    bool ok = false;
};

bool RunCase(const std::string& folder, const std::string& line)
{
    std::istringstream in(line);
    std::string name, operation;
    int type = 0, channels = 0, packing = 0, layout = 0, grid = 0, w = 0, h = 0;
    double wr = 0, wg = 0, wb = 0;
    if (!(in >> name >> operation >> type >> channels >> packing >> layout >> grid >> w >> h >>
          wr >> wg >> wb)) {
        std::fprintf(stderr, "bad case line: %s\n", line.c_str());
        return false;
    }
    Image src(w, h, channels, ExImageDataType(type), ExPixelPacking(packing));
    src.buf.channelLayout = layout;
    src.buf.bayerGrid = ExBayerGrid(grid);
    const bool cells = operation == "luma" && channels == 1 && grid >= eBGGR && grid <= eGRBG;
    Image dst(cells ? w / 2 : w, cells ? h / 2 : h, 1, ExImageDataType(type), ePixel);
    if (!src.ok || !dst.ok) {
        std::fprintf(stderr, "%s: allocation failed\n", name.c_str());
        return false;
    }

    std::ifstream input(folder + "/" + name + ".in", std::ios::binary);
    const std::string samples((std::istreambuf_iterator<char>(input)),
                              std::istreambuf_iterator<char>());
    if (samples.size() != std::size_t(src.rows()) * std::size_t(src.rowBytes)) {
        std::fprintf(stderr, "%s: %zu input bytes\n", name.c_str(), samples.size());
        return false;
    }
    for (int r = 0; r < src.rows(); ++r)
        samples.copy(reinterpret_cast<char*>(src.row(r)), std::size_t(src.rowBytes),
                     std::size_t(r) * std::size_t(src.rowBytes));

    unsigned int status = eStatusFailed;
    if (operation == "mean")
        status = ConvertRGBToMono(src.buf, dst.buf);
    else if (operation == "weighted")
        status = ConvertRGBToMono(src.buf, dst.buf, wr, wg, wb);
    else if (operation == "luma")
        status = Luminance(src.buf, dst.buf);
    if (status != eStatusOk) {
        std::fprintf(stderr, "%s: status %x\n", name.c_str(), status);
        return false;
    }

    std::ofstream out(folder + "/" + name + ".out", std::ios::binary);
    return quiltest::WriteSamples(out, dst.buf);
}

} // namespace

int main(int argc, char** argv)
{
    if (!quiltest::HasArguments(argc, argv, 1, "<folder>"))
        return 2;
    const std::string folder = argv[1];
    std::ifstream cases(folder + "/cases.txt");
    bool ok = bool(cases);
    for (std::string line; std::getline(cases, line);)
        if (!line.empty())
            ok = RunCase(folder, line) && ok;
    return ok ? 0 : 1;
}
