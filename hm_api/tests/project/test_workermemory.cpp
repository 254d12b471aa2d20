// Batch runs through hm::Worker with the engine started, as the program runs them, over
// pictures written here: what the run's buffer pool keeps, and the results of runs whose large
// buffers come from it. The image-file plug-in comes from this program's application folder.

#include "hm_api/engine/plugins/startup.h"
#include "hm_api/project/worker.h"

#include "vek_utils/protocol.h"
#include "zvcore/buffers/bufferpool.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/image/image.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

struct InputPicture {
    const char* name;
    int width;
    int height;
};

// Noisy samples of a few dozen levels, and a black block whose place changes from picture to
// picture: a run that removes the zero bin masks it out. One channel of 16 bits (12 used) or
// three of 8 bits.
bool WritePicture(const QString& path, const InputPicture& p, bool wide, unsigned seed)
{
    zv::SxImageBuf buf;
    if (zv::AllocBuffer(buf, p.width, p.height, wide ? 1 : 3, wide ? zv::eUInt16 : zv::eUInt8, 0, 0,
                        zv::ePixel, false, zv::eNoCompression) != zv::eStatusOk)
        return false;
    std::mt19937 random(seed);
    const int blackX = int(seed * 37 % unsigned(p.width - 24));
    const int blackY = int(seed * 23 % unsigned(p.height - 16));
    for (int y = 0; y < p.height; ++y) {
        unsigned char* row = buf.data + std::int64_t(y) * buf.stride;
        for (int x = 0; x < p.width; ++x) {
            const bool black = x >= blackX && x < blackX + 24 && y >= blackY && y < blackY + 16;
            if (wide) {
                const std::uint16_t v = black ? 0 : std::uint16_t(1 + random() % 48 * 85);
                std::memcpy(row + 2 * x, &v, 2);
            } else {
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = black ? 0 : std::uint8_t(1 + random() % 40 * (3 + c));
            }
        }
    }
    zv::CxImage image(buf);
    zv::FreeBuffer(buf);
    zv::CxImage::SxSaveParams params;
    params.flags = 95;
    return image.save(path, params) == zv::eStatusOk;
}

// The allocation of the commit before the pool: fresh blocks of the C runtime, zeroed as
// freshly mapped pages are.
void* ZeroedAlloc(std::uint64_t size)
{
    void* p = std::malloc(size);
    if (p != nullptr)
        std::memset(p, 0, size);
    return p;
}
bool PlainCopy(void* dst, const void* src, std::uint64_t size, std::uint64_t, std::uint64_t)
{
    std::memcpy(dst, src, size);
    return true;
}

struct DefaultHooksAtTheEnd {
    ~DefaultHooksAtTheEnd() { zv::SetDefaultMemoryFuncPtr(); }
};

hm::Worker::Configuration Config(hm::EntropyType type, hm::CalculationType calc = hm::eWholeImage,
                                 const QMap<QString, QVariant>& ctr = {},
                                 hm::EntropyFormula formula = hm::eShannon)
{
    hm::CalculatorSettings settings;
    settings.calcType = calc;
    settings.ctrParams = ctr;
    hm::CalculationParams params;
    params.entType = type;
    params.formula = formula;
    params.formulaParams.insert(QStringLiteral("logbase"), 2.0);
    if (formula == hm::eRenyi)
        params.formulaParams.insert(QStringLiteral("alpha"), 2.0);
    params.calcPIE = true;
    params.calcPIED = true;
    params.calcG1G2Separated = true;
    return {settings, params};
}

// The run's lines without their time stamps and without the lines that give times or
// memory figures.
QStringList Lines(util::Protocol& protocol)
{
    QStringList out;
    for (const QString& line : protocol.getProtocol()) {
        const QString text = line.section(QStringLiteral("]: "), 1);
        if (!text.contains(QStringLiteral("time")) && !text.contains(QStringLiteral("RAM")))
            out << text;
    }
    return out;
}

// Every file under the folder's sub-folders by its path in the folder. A MAT file's header
// text holds the moment it was written: it is left out.
std::map<QString, QByteArray> ResultFiles(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (!relative.contains(QLatin1Char('/')))
            continue; // an input
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QByteArray bytes = file.readAll();
        files[relative] = path.endsWith(QLatin1String(".mat")) ? bytes.mid(116) : bytes;
    }
    return files;
}

// The engine runs while a test lives, as it does while the program runs.
class WorkerMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        hm::Init(nullptr);
    }
    void TearDown() override { hm::Finish(); }

    QString folder(const char* name) const { return dir.filePath(QLatin1String(name)); }
    void write(const QString& into, const std::vector<InputPicture>& pictures, bool wide)
    {
        ASSERT_TRUE(QDir().mkpath(into));
        unsigned seed = 1;
        for (const InputPicture& p : pictures)
            ASSERT_TRUE(
                WritePicture(into + QLatin1Char('/') + QLatin1String(p.name), p, wide, seed++));
    }

    QTemporaryDir dir;
};

// Pictures of changing sizes, in every configuration kind, one run with the pool and one with
// fresh zeroed memory for every buffer (an allocation hook of its own is never pooled): the
// same files, byte for byte, and the same protocol. Each picture's buffers are blocks that the
// one before left with its own samples; smaller pictures take the larger blocks of the ones
// before. Pairs of one size give PDG results, pairs of two sizes their failure.
TEST_F(WorkerMemory, ResultsAreThoseOfARunWithFreshMemory)
{
    const QMap<QString, QVariant> rect{{QStringLiteral("hw"), 1}, {QStringLiteral("hh"), 2}};
    const QMap<QString, QVariant> ellipse{
        {QStringLiteral("a"), 3}, {QStringLiteral("b"), 2}, {QStringLiteral("phi"), 0.5}};
    struct Run {
        const char* name;
        std::vector<InputPicture> pictures;
        bool wide; // 16-bit samples, one channel
        hm::Preprocessing pre;
        QList<hm::Worker::Configuration> configurations;
        const char* outputFormat;
    };
    std::vector<Run> runs(3);
    runs[0] = {"colour",
               {{"a.png", 320, 232}, {"b.tif", 320, 232}, {"c.bmp", 256, 192}, {"d.jpg", 256, 192}},
               false,
               {},
               {Config(hm::ePIG_RGB), Config(hm::ePIG_RGB, hm::eRectangle, rect),
                Config(hm::ePIG_RGB, hm::eCross), Config(hm::ePIG_RGB, hm::eEllipse, ellipse),
                Config(hm::ePDG_RGB), Config(hm::ePIG_RGB, hm::eWholeImage, {}, hm::eRenyi)},
               "png"};
    runs[0].pre.removeZeroBin = true;
    runs[1] = {
        "grey",
        {{"a.tif", 400, 360}, {"b.tif", 400, 360}, {"c.tif", 384, 352}},
        true,
        {},
        {Config(hm::ePIG_Gray), Config(hm::ePDG_Gray), Config(hm::ePIG_Gray, hm::eRectangle, rect)},
        "tif"};
    runs[1].pre.colorBitDepth = 16;
    runs[1].pre.scaledColorBitDepth = 10;
    runs[1].pre.removeZeroBin = true;
    runs[2] = {"raw", {{"a.tif", 440, 360}, {"b.tif", 440, 360}, {"c.tif", 400, 340}},     true,
               {},    {Config(hm::ePIG_RGB), Config(hm::ePDG_RGB), Config(hm::ePIG_Gray)}, "bmp"};
    runs[2].pre.colorBitDepth = 16;
    runs[2].pre.imageType = hm::eImageBayerRaw;
    runs[2].pre.bayerGrid = zv::eRGGB;
    runs[2].pre.crop = true;
    runs[2].pre.cropLeft = 1;
    runs[2].pre.cropTop = 3;
    runs[2].pre.cropRight = 1;
    runs[2].pre.cropBottom = 1;

    const DefaultHooksAtTheEnd restore;
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        const QString in = folder(r.name);
        write(in, r.pictures, r.wide);
        hm::Worker::WorkerParams params;
        params.inputDir = in;
        for (const InputPicture& p : r.pictures)
            params.inputFiles << QLatin1String(p.name);
        params.preprocessing = r.pre;
        params.configurations = r.configurations;
        params.outputFormat = QLatin1String(r.outputFormat);
        params.exportMatChannelsBayer = true;

        QStringList lines[2];
        std::map<QString, QByteArray> files[2];
        for (const bool pooled : {false, true}) {
            if (pooled)
                zv::SetDefaultMemoryFuncPtr();
            else
                ASSERT_EQ(zv::SetMemoryFuncPtrs(&ZeroedAlloc, &std::free, &PlainCopy),
                          zv::eStatusOk);
            util::Protocol protocol;
            hm::Worker worker;
            worker.start(params, nullptr, &protocol);
            ASSERT_TRUE(worker.wait(600000));
            QList<hm::Worker::Result> results;
            EXPECT_TRUE(worker.result(results));
            EXPECT_EQ(results.size(), r.configurations.size());
            lines[pooled] = Lines(protocol);
            files[pooled] = ResultFiles(in);
        }
        EXPECT_EQ(lines[0], lines[1]);
        ASSERT_EQ(files[0].size(), files[1].size());
        for (const auto& [name, bytes] : files[0]) {
            SCOPED_TRACE(name.toStdString());
            const auto other = files[1].find(name);
            ASSERT_NE(other, files[1].end());
            EXPECT_TRUE(bytes == other->second);
        }
    }
}

// A run keeps its large buffers while it goes and gives them all back when it ends: after
// its last picture, stopped, failed at its next configuration, or when the worker is deleted
// while it runs.
TEST_F(WorkerMemory, WhatARunKeptGoesBackWhenItEnds)
{
    enum Ending { eFinished, eStopped, eFailed, eDeleted };
    const struct Case {
        const char* name;
        Ending ending;
    } cases[] = {
        {"finished", eFinished}, {"stopped", eStopped}, {"failed", eFailed}, {"deleted", eDeleted}};
    const QString in = folder("pictures");
    write(in, {{"a.png", 256, 192}, {"b.png", 256, 192}, {"c.png", 256, 192}}, false);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = zv::CxBufferPoolScope::heldBytesOfAllPools();
        hm::Worker::WorkerParams params;
        params.inputDir = in;
        params.inputFiles = QStringList{"a.png", "b.png", "c.png"};
        params.configurations = {Config(hm::ePIG_RGB)};
        if (c.ending == eFailed)
            params.configurations.append(Config(hm::EntropyType(0)));

        util::Protocol protocol;
        auto worker = std::make_unique<hm::Worker>();
        hm::Worker* running = worker.get();
        std::atomic<std::uint64_t> keptSeen{0};
        QSemaphore reached;
        QObject::connect(
            &protocol, &util::Protocol::updated, &protocol,
            [&](int index) {
                // On the run's thread, between two pictures.
                const std::uint64_t held = zv::CxBufferPoolScope::heldBytesOfAllPools() - before;
                keptSeen = std::max(keptSeen.load(), held);
                if (!protocol.getMessage(index).endsWith(QLatin1String("Processing c.png...")))
                    return;
                if (c.ending == eStopped)
                    running->cancel();
                if (c.ending == eDeleted)
                    reached.release();
            },
            Qt::DirectConnection);
        worker->start(params, nullptr, &protocol);
        if (c.ending == eDeleted) {
            ASSERT_TRUE(reached.tryAcquire(1, 600000));
            worker.reset();
        } else {
            ASSERT_TRUE(worker->wait(600000));
            QList<hm::Worker::Result> results;
            EXPECT_EQ(worker->result(results), c.ending != eFailed);
        }
        // One result's planes at least: three of 256 x 192 doubles.
        EXPECT_GE(keptSeen.load(), 3u * 256 * 192 * 8);
        EXPECT_EQ(zv::CxBufferPoolScope::heldBytesOfAllPools(), before);
        EXPECT_EQ(Lines(protocol).contains(QStringLiteral("Processing finished")), true);
    }
}

} // namespace
