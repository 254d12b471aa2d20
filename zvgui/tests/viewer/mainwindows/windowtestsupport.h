#pragma once
// Small image files for the main-window tests: PNGs written by Qt and ".sequence" files
// recorded through the sequence saver, all in a temporary folder.
#include "zvgui/viewer/sequences/guientrypoints.h"
#include "zvgui/viewer/sequences/imagesequencesaver.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/runtime/startup.h"
#include "zvcore/pipeline/recording/videosaveconsumer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>

namespace windowtest {

// A suite of window tests: the framework and its GUI library are started once, as a program
// starts them.
class WindowTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zv::InitCore(false);
        zv::InitGui();
    }
};

// A grey picture whose pixel (x, y) is (shade + x + y) % 256.
inline QImage GreyPicture(int width, int height, int shade)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = static_cast<uchar>((shade + x + y) % 256);
    return image;
}

inline bool SavePng(const QString& file, int width, int height, int shade = 0)
{
    return GreyPicture(width, height, shade).save(file, "PNG");
}

// The consumer's recording steps, driven by hand as its pipe thread would.
class Recorder : public zv::CxVideoSaveConsumer
{
public:
    using zv::CxVideoSaveConsumer::consumeData;
    using zv::CxVideoSaveConsumer::setupStart;
    using zv::CxVideoSaveConsumer::setupStop;
};

// Records frames 1/10 s apart, each a width x height grey frame.
inline bool RecordSequence(const QString& file, int frames, int width, int height)
{
    Recorder recorder;
    auto* saver = new zv::CxImageSequenceSaver;
    saver->setOutputFile(file);
    if (!recorder.setVideoSaver(saver) || !recorder.setupStart())
        return false;
    for (int i = 0; i < frames; ++i) {
        zv::SxImageBuf buf;
        zv::AllocBuffer(buf, width, height, 1, zv::eUInt8, 0, 8, zv::ePixel, true,
                        zv::eNoCompression);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                buf.data[y * buf.stride + x] = static_cast<unsigned char>(40 * i + x + y);
        auto* frame = new zv::CxImageData;
        frame->setImageShallow(buf, i, std::uint64_t(i) * 100000000ull, QDateTime());
        if (!recorder.consumeData(frame)) {
            delete frame;
            return false;
        }
    }
    return recorder.setupStop();
}

// Removes every file under folder except the ".sequence" indexes.
inline int RemoveFrameFiles(const QString& folder)
{
    int removed = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.endsWith(QStringLiteral(".sequence")))
            removed += QFile::remove(file);
    }
    return removed;
}

} // namespace windowtest
