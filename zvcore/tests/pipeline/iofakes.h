#pragma once

// Pieces of the display-convertor and source tests: image frames built from a formula, an
// image-sequence loader held in memory, and an eater that records what reaches a view.

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/pipeline/pipe/dataeater.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace zvtest {

// Sample of channel c at (x, y).
using SampleFormula = std::function<std::uint32_t(int x, int y, int c)>;

// A frame of the given geometry whose samples follow the formula; planar images plane by plane.
inline zv::CxImageData* MakeFrame(int width, int height, int channels, zv::ExImageDataType type,
                                  int depth, const SampleFormula& sample,
                                  zv::ExPixelPacking packing = zv::ePixel,
                                  zv::ExBayerGrid grid = zv::eBayerNone)
{
    zv::SxImageBuf buf;
    if (zv::AllocBuffer(buf, width, height, channels, type, 0, depth, packing, true,
                        zv::eNoCompression) != 0)
        return nullptr;
    buf.bayerGrid = grid;
    const int size = zv::DataTypeSampleSize(type);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p = packing == zv::ePlanar
                                       ? buf.data + std::int64_t(c) * height * buf.stride +
                                             std::int64_t(y) * buf.stride + std::int64_t(x) * size
                                       : buf.data + std::int64_t(y) * buf.stride +
                                             (std::int64_t(x) * channels + c) * size;
                const std::uint32_t v = sample(x, y, c);
                if (size == 1) {
                    *p = std::uint8_t(v);
                } else {
                    const std::uint16_t w = std::uint16_t(v);
                    std::memcpy(p, &w, 2);
                }
            }
    auto* frame = new zv::CxImageData(nullptr);
    frame->setImageShallow(buf, 0, 0, QDateTime());
    return frame;
}

// The four bytes of display pixel (x, y): memory order blue, green, red, alpha.
struct Bgra {
    std::uint8_t b, g, r, a;
    bool operator==(const Bgra& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

inline Bgra DisplayPixel(const zv::SxImageBuf& buf, int x, int y)
{
    const unsigned char* p = buf.data + std::int64_t(y) * buf.stride + std::int64_t(x) * 4;
    return Bgra{p[0], p[1], p[2], p[3]};
}

inline Bgra Grey(std::uint32_t v)
{
    return Bgra{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255};
}

// A sequence of size frames held in memory: frame n is a width x height uint8 mono image of
// samples n, stamped with the number of frames loaded so far. Every call into it is counted
// while it runs, so a second thread inside it shows.
class MemorySequenceLoader : public zv::IxImageDataLoader
{
    Q_OBJECT

public:
    MemorySequenceLoader(int size, double fps, const QString& input = QString())
        : m_size(size), m_fps(fps), m_input(input)
    {}

    bool load() override { return true; }
    bool loaded() const override { return true; }
    void unload() override {}
    int sequenceSize() override
    {
        const Entry entry(this);
        return m_size;
    }
    zv::IxData* data(int frame) override
    {
        const Entry entry(this);
        if (blockNextData.exchange(false)) {
            entered.release();
            release.acquire();
        }
        if (frame < 0 || frame >= m_size)
            return nullptr;
        zv::CxImageData* image =
            MakeFrame(4, 2, 1, zv::eUInt8, 8, [frame](int, int, int) { return frame; });
        image->setFrameNo(frame);
        image->setTimestamp(++loads);
        return image;
    }
    QString inputFile() const override { return m_input; }
    void setInputFile(const QString& path) override { m_input = path; }
    QList<zv::CxDataFormat> supportedDataFormats() const override { return {}; }
    QMap<int, std::uint64_t> index() const override
    {
        const Entry entry(this);
        return {{0, 0}, {1, 40}};
    }
    QString frameText(int frame) const override
    {
        const Entry entry(this);
        return QStringLiteral("frame %1").arg(frame);
    }
    double loadedFps() override { return m_fps; }

    // The next data call holds its thread inside the loader: it releases entered, then waits
    // for release.
    std::atomic<bool> blockNextData{false};
    QSemaphore entered;
    QSemaphore release;
    // Calls that found another call inside the loader.
    std::atomic<int> overlaps{0};
    std::atomic<int> inside{0};
    std::atomic<std::uint64_t> loads{0};

protected:
    zv::IxData* data_low(int frame) override { return data(frame); }

private:
    struct Entry {
        explicit Entry(const MemorySequenceLoader* loader)
            : self(const_cast<MemorySequenceLoader*>(loader))
        {
            if (self->inside.fetch_add(1) > 0)
                ++self->overlaps;
        }
        ~Entry() { --self->inside; }
        MemorySequenceLoader* self;
    };

    int m_size;
    double m_fps;
    QString m_input;
};

// What a view received: one record per frame, the data object deleted.
struct Received {
    int frameNo = -1;
    std::uint64_t timestamp = 0;
    QString className;
    int width = 0;
    int height = 0;
    std::vector<Bgra> pixels;
    zv::SxImageInfo origInfo;
    std::vector<std::uint8_t> origBytes;
};

// Frames of a looping sequence of size frames as a view may receive them, each stamped with
// the number of frames the source had loaded when it loaded it: each one loaded after the last
// (skips allowed, whole loops too, which a frame number alone cannot tell from a frame given
// twice), its number as far on as the loads between, and at least once round the end back to
// the start.
inline testing::AssertionResult MovesOnRoundTheLoop(const std::vector<Received>& received, int size)
{
    if (received.size() < 2)
        return testing::AssertionFailure() << "fewer than two frames";
    std::uint64_t travelled = 0;
    for (size_t i = 1; i < received.size(); ++i) {
        const Received& previous = received[i - 1];
        const Received& frame = received[i];
        if (frame.frameNo < 0 || frame.frameNo >= size || frame.timestamp <= previous.timestamp)
            return testing::AssertionFailure()
                   << "frame " << frame.frameNo << " (load " << frame.timestamp << ") after "
                   << previous.frameNo << " (load " << previous.timestamp << ")";
        const std::uint64_t loads = frame.timestamp - previous.timestamp;
        const int step = ((frame.frameNo - previous.frameNo) % size + size) % size;
        if (std::uint64_t(step) != loads % std::uint64_t(size))
            return testing::AssertionFailure() << "frame " << frame.frameNo << " " << loads
                                               << " loads after " << previous.frameNo;
        travelled += loads;
    }
    if (travelled < std::uint64_t(size))
        return testing::AssertionFailure() << "did not loop: " << travelled << " frames travelled";
    return testing::AssertionSuccess();
}

class RecordingEater : public zv::IxDataEater
{
public:
    bool eatData(zv::IxData* data) override
    {
        Received r;
        r.frameNo = data->frameNo();
        r.timestamp = data->timestamp();
        r.className = QString::fromLatin1(data->metaObject()->className());
        if (auto* image = qobject_cast<zv::CxImageData*>(data)) {
            const zv::SxImageBuf& buf = image->image();
            r.width = buf.width;
            r.height = buf.height;
            if (buf.channels == 4 && buf.dataType == zv::eUInt8)
                for (int y = 0; y < buf.height; ++y)
                    for (int x = 0; x < buf.width; ++x)
                        r.pixels.push_back(DisplayPixel(buf, x, y));
            if (auto* view = qobject_cast<zv::CxViewImageData*>(data)) {
                const zv::SxImageBuf& orig = view->origImage();
                r.origInfo = orig;
                r.origBytes.assign(orig.data, orig.data + orig.dataSize);
            }
        }
        delete data;
        QMutexLocker locker(&m_mutex);
        m_received.push_back(std::move(r));
        return true;
    }
    bool canEatNow(int) override { return hungry; }

    std::vector<Received> received() const
    {
        QMutexLocker locker(&m_mutex);
        return m_received;
    }
    int count() const
    {
        QMutexLocker locker(&m_mutex);
        return int(m_received.size());
    }
    std::vector<int> frames() const
    {
        QMutexLocker locker(&m_mutex);
        std::vector<int> numbers;
        for (const Received& r : m_received)
            numbers.push_back(r.frameNo);
        return numbers;
    }

    std::atomic<bool> hungry{true};

private:
    mutable QMutex m_mutex;
    std::vector<Received> m_received;
};

} // namespace zvtest
