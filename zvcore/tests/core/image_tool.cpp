// Loads and saves image files through zv::CxImage for the cross-check against independent
// readers and writers (image_interop.py). Pixels travel as raw rows in buffer order.
//
//   image_tool load FILE RAW_OUT
//       prints the status and description as JSON and writes the copied pixels; also the
//       processor time of the load and the process's peak resident size
//   image_tool claim FILE
//       prints what the file's header claims: the decoded bytes and the smallest file size
//   image_tool save FILE TYPE CHANNELS DEPTH WIDTH HEIGHT RAW_IN [FLAGS [MODEL KEY TEXT]]
//       builds a buffer from the raw rows, optionally tags it, saves it, prints the status

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/image/decoderfile_p.h"
#include "zvcore/core/image/image.h"
#include "zvcore/core/image/imageclaim_p.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::int64_t RowBytes(const zv::SxImageBuf& buf)
{
    return std::int64_t(buf.width) * buf.channels * zv::DataTypeSampleSize(buf.dataType);
}

int Load(const QString& path, const QString& rawPath)
{
    zv::CxImage image;
    const double cpuBefore = CpuSeconds();
    const unsigned int status = image.load(path);
    const double loadCpu = CpuSeconds() - cpuBefore;
    zv::SxImageBuf buf;
    const unsigned int copyStatus = status == zv::eStatusOk ? image.getImageBufCopy(buf) : status;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"status\": %u, \"copy\": %u, \"width\": %d, \"height\": %d, \"stride\": %d, "
                "\"channels\": %d, \"depth\": %d, \"type\": %d, \"layout\": %d, "
                "\"packing\": %d, \"bayer\": %d, \"load_cpu_s\": %.3f, \"maxrss_kb\": %ld}\n",
                status, copyStatus, buf.width, buf.height, buf.stride, buf.channels,
                buf.colorBitDepth, int(buf.dataType), buf.channelLayout, int(buf.packing),
                int(buf.bayerGrid), loadCpu, usage.ru_maxrss);
    if (copyStatus != zv::eStatusOk)
        return 0;
    QFile raw(rawPath);
    if (!raw.open(QIODevice::WriteOnly))
        return 1;
    for (int y = 0; y < buf.height; ++y)
        raw.write(reinterpret_cast<const char*>(buf.data) + std::int64_t(y) * buf.stride,
                  RowBytes(buf));
    zv::FreeBuffer(buf);
    return 0;
}

int Claim(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    zv::CxDecoderFile file(name);
    zv::SxImageClaim claim;
    const bool read = zv::ReadImageClaim(FreeImage_GetFileType(name.constData(), 0), file, claim);
    std::printf("{\"read\": %s, \"decoded\": %llu, \"min_file\": %llu}\n", read ? "true" : "false",
                static_cast<unsigned long long>(claim.decodedBytes),
                static_cast<unsigned long long>(claim.minFileBytes));
    return 0;
}

int Save(int argc, char** argv)
{
    zv::SxImageBuf buf;
    const auto type = zv::ExImageDataType(std::atoi(argv[3]));
    if (zv::AllocBuffer(buf, std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[4]), type, 0,
                        std::atoi(argv[5]), zv::ePixel, true, zv::eNoCompression) != zv::eStatusOk)
        return 1;
    QFile raw(QString::fromLocal8Bit(argv[8]));
    if (!raw.open(QIODevice::ReadOnly))
        return 1;
    for (int y = 0; y < buf.height; ++y)
        raw.read(reinterpret_cast<char*>(buf.data) + std::int64_t(y) * buf.stride, RowBytes(buf));

    zv::CxImage image(buf);
    zv::FreeBuffer(buf);
    zv::CxImage::SxSaveParams params;
    params.flags = argc > 9 ? std::atoi(argv[9]) : 0;
    if (argc > 12) {
        const QByteArray text = QByteArray(argv[12]);
        fipTag tag;
        tag.setKey(argv[11]);
        tag.setType(FIDT_ASCII);
        tag.setCount(DWORD(text.size()));
        tag.setLength(DWORD(text.size()));
        tag.setValue(text.constData());
        if (image.setMetadata(FREE_IMAGE_MDMODEL(std::atoi(argv[10])), QString::fromUtf8(argv[11]),
                              tag) != zv::eStatusOk)
            return 1;
    }
    std::printf("{\"status\": %u}\n", image.save(QString::fromLocal8Bit(argv[2]), params));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "load")
        return Load(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && QByteArray(argv[1]) == "claim")
        return Claim(QString::fromLocal8Bit(argv[2]));
    if (argc >= 9 && QByteArray(argv[1]) == "save")
        return Save(argc, argv);
    std::fputs("usage: image_tool load FILE RAW | claim FILE | save FILE TYPE CH DEPTH W H RAW "
               "[FLAGS [MODEL "
               "KEY TEXT]]\n",
               stderr);
    return 2;
}
