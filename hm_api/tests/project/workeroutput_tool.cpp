// Writes the results of a PIG-RGB configuration (two images, the series at the second) and of
// a PDG-Gray configuration (one pair) into the folder given as argument, as the batch run
// does, and prints one JSON line with the result planes, masks, sums and outcomes, for
// check_workeroutput.py to read the files with scipy and PIL and recompute them with numpy.

#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/project/workerrun_p.h"

#include "vek_utils/protocol.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The 5 x 4 size is shared by the input image, the mask and every result plane, so all buffers and
// the JSON rows line up pixel for pixel.
constexpr int kWidth = 5;
constexpr int kHeight = 4;

// Uneven values of both signs, different per plane and image.
double Sample(int image, int plane, int x, int y, bool signedValues)
{
    // The amplitude 3 + plane differs per plane; the unsigned variant takes the absolute value and
    // adds 0.25 * x, so it never goes below zero. For example, image 0, plane 0, x 0, y 0 gives
    // sin(0) * 3 = 0 in both variants.
    const double v = std::sin(1.7 * x + 2.3 * y + 0.9 * plane + 0.4 * image) * (3.0 + plane);
    return signedValues ? v : std::fabs(v) + 0.25 * x;
}

std::vector<std::uint8_t> MaskBytes()
{
    // The mask is kept row by row at y * kWidth + x with 1 for selected; the three zeros leave out
    // pixels (2, 1), (0, 3) and (4, 2) as (x, y).
    std::vector<std::uint8_t> m(kWidth * kHeight, 1);
    m[1 * kWidth + 2] = 0;
    m[3 * kWidth + 0] = 0;
    m[2 * kWidth + 4] = 0;
    return m;
}

hm::InputData* Input()
{
    zv::SxImageBuf image;
    zv::SxImageBuf mask;
    zv::AllocBuffer(image, kWidth, kHeight, 1, zv::eUInt8, 0, 8, zv::ePlanar, true,
                    zv::eNoCompression);
    zv::AllocBuffer(mask, kWidth, kHeight, 1, zv::eUInt8, 0, 8, zv::ePlanar, true,
                    zv::eNoCompression);
    // Only the mask is filled; the image buffer stays as allocated.
    const std::vector<std::uint8_t> bytes = MaskBytes();
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(mask.data + y * mask.stride, bytes.data() + y * kWidth, kWidth);
    return new hm::InputData({image}, mask, hm::eImageRGBOrGray, zv::eBayerNone);
}

// The result and its planes as JSON rows from the top.
hm::OutputData* Result(int image, int planes, bool signedValues, QJsonArray& json)
{
    zv::SxImageBuf buf;
    zv::AllocBuffer(buf, kWidth, kHeight, planes, zv::eDouble, 0, 64, zv::ePlanar, true,
                    zv::eNoCompression);
    for (int p = 0; p < planes; ++p) {
        QJsonArray rows;
        for (int y = 0; y < kHeight; ++y) {
            QJsonArray row;
            for (int x = 0; x < kWidth; ++x) {
                const double v = Sample(image, p, x, y, signedValues);
                // Planes lie one after another, so row y of plane p starts (p * kHeight + y)
                // strides in, and each double takes 8 bytes. For example, p 1, y 2, x 3 lands at 6
                // * stride + 24.
                std::memcpy(buf.data + (std::size_t(p) * kHeight + y) * buf.stride + 8 * x, &v, 8);
                row.append(v);
            }
            rows.append(row);
        }
        // Each plane adds one array of kHeight rows of kWidth values to `json`, holding the same
        // values that went into the buffer.
        json.append(rows);
    }
    return new hm::OutputData(buf);
}

QJsonArray ToJson(const std::vector<double>& values)
{
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a folder argument the tool prints nothing and exits with 2.
    if (argc < 2)
        return 2;
    hm::CPUWholeImageCalculator calculator;
    calculator.setControlParams({});
    util::Protocol protocol;
    hm::Worker::WorkerParams params;
    params.inputDir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    // The return values are ignored, so an existing subfolder does not stop the run.
    QDir(params.inputDir).mkdir(QStringLiteral("pig"));
    QDir(params.inputDir).mkdir(QStringLiteral("pdg"));
    QJsonObject out;

    // PIG-RGB over a.png and b.png, PNG images.
    {
        params.outputFormat = QStringLiteral("png");
        hm::workerrun::ConfigurationState config;
        config.calcParams.entType = hm::ePIG_RGB;
        config.subdir = QStringLiteral("pig");
        config.count = 2;
        config.channels = 3;
        // The sums are held channel after channel, at i + c * count. Image 1, channel 2 is at 1 +
        // 2 * 2 = 5.
        config.pies.assign(2 * 3, 0.0);
        config.pieds.assign(2 * 3, 0.0);
        QJsonArray results;
        QJsonArray sums;
        QJsonArray oks;
        const char* files[] = {"a.png", "b.png"};
        for (int i = 0; i < 2; ++i) {
            QJsonArray planes;
            hm::InputData* in = Input();
            hm::OutputData* res = Result(i, 3, false, planes);
            QJsonArray pie;
            QJsonArray pied;
            for (int c = 0; c < 3; ++c) {
                // For example, i 1 and c 2 give a PIE of 1.5 + 2 + 0.125 = 3.625 and a PIED of
                // -0.5 - 2 = -2.5.
                res->setPIE(c, 1.5 * i + c + 0.125);
                res->setPIED(c, -0.5 * i - c);
                config.pies[std::size_t(i + c * 2)] = res->PIE(c);
                config.pieds[std::size_t(i + c * 2)] = res->PIED(c);
                pie.append(res->PIE(c));
                pied.append(res->PIED(c));
            }
            // Only the second call passes last as true. By then config.pies and config.pieds hold
            // the sums of both images.
            const bool last = i == 1;
            oks.append(hm::workerrun::SaveOutput({params, &protocol, &calculator}, config, in, res,
                                                 QString::fromLatin1(files[i]), QString(), last));
            results.append(planes);
            sums.append(QJsonObject{{"PIE", pie}, {"PIED", pied}});
            // Both objects are deleted only after SaveOutput has returned.
            delete in;
            delete res;
        }
        out.insert("pig", QJsonObject{{"results", results},
                                      {"sums", sums},
                                      {"PIEs", ToJson(config.pies)},
                                      {"PIEDs", ToJson(config.pieds)},
                                      {"ok", oks}});
    }

    // PDG-Gray over the pair a.png, b.png, TIFF images.
    {
        params.outputFormat = QStringLiteral("tif");
        hm::workerrun::ConfigurationState config;
        config.calcParams.entType = hm::ePDG_Gray;
        config.subdir = QStringLiteral("pdg");
        config.count = 1;
        config.channels = 1;
        // One pair with one channel gives one value each for the sums.
        config.pies = {4.25};
        config.pieds = {-1.75};
        QJsonArray planes;
        hm::InputData* in = Input();
        hm::OutputData* res = Result(0, 1, true, planes);
        const bool ok =
            hm::workerrun::SaveOutput({params, &protocol, &calculator}, config, in, res,
                                      QStringLiteral("a.png"), QStringLiteral("b.png"), true);
        delete in;
        delete res;
        out.insert("pdg", QJsonObject{{"result", planes},
                                      {"PDGEs", ToJson(config.pies)},
                                      {"PDGEDs", ToJson(config.pieds)},
                                      {"ok", ok}});
    }

    QJsonArray mask;
    // The printed mask comes from the same MaskBytes as the input masks, so it matches what
    // SaveOutput received.
    const std::vector<std::uint8_t> bytes = MaskBytes();
    for (int y = 0; y < kHeight; ++y) {
        QJsonArray row;
        for (int x = 0; x < kWidth; ++x)
            row.append(int(bytes[std::size_t(y * kWidth + x)]));
        mask.append(row);
    }
    out.insert("mask", mask);
    out.insert("folder", params.inputDir);
    // Compact output keeps the whole object on one line.
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
