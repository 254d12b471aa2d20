// Writes the sample result image with its metadata tag as TIFF, JPEG and PNG (and tries BMP)
// into the folder given as argument, once with the sample metadata ("result.*") and once with
// a first name outside ASCII ("latin.*"), then once for each of a few awkward first names
// ("name<i>.*", read back through the engine too), and prints one JSON line with the outcome of
// each step, for check_metadatatags.py to read the files with PIL, exiftool and plain file walks.

#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/engine/metadata/imagemetadatatags.h"
#include "hm_api/tests/engine/metadatasample.h"

#include "zvcore/buffers/status.h"

#include <QDir>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

namespace {

std::string Write(const QDir& dir, const char* stem, const hm::ImageMetadata& md)
{
    std::string json;
    for (const char* suffix : {"tif", "jpg", "png", "bmp"}) {
        const QString path = dir.filePath(QString::fromLatin1(stem) + QLatin1Char('.') +
                                          QString::fromLatin1(suffix));
        std::unique_ptr<zv::CxImage> image = hmtest::SampleImage();
        const bool tagged = image && hm::SetImageMetadata(*image, path, md);
        const bool saved = tagged && zv::Succeeded(image->save(path, {}));
        if (!json.empty())
            json += ", ";
        json += std::string("\"") + suffix + "\": {\"tagged\": " + (tagged ? "true" : "false") +
                ", \"saved\": " + (saved ? "true" : "false") + ", \"path\": \"" +
                path.toStdString() + "\"}";
    }
    return "{" + json + "}";
}

// For each name, the three tagged formats with that first input name, and the name as the
// engine reads it back from the saved file.
std::string WriteNames(const QDir& dir)
{
    const QString names[] = {QStringLiteral("sn\u00edmek.png"),
                             QStringLiteral("\u00c5ngstr\u00f6m.tif"),
                             QStringLiteral("a&b<c>.png")};
    std::string json;
    for (int i = 0; i < int(std::size(names)); ++i) {
        hm::ImageMetadata md = hmtest::SampleMetadata();
        md.inputImage1 = names[i];
        for (const char* suffix : {"tif", "jpg", "png"}) {
            const QString path =
                dir.filePath(QStringLiteral("name%1.%2").arg(i).arg(QLatin1String(suffix)));
            std::unique_ptr<zv::CxImage> image = hmtest::SampleImage();
            const bool saved = image && hm::SetImageMetadata(*image, path, md) &&
                               zv::Succeeded(image->save(path, {}));
            zv::CxImage loaded;
            hm::ImageMetadata back;
            const bool read =
                saved && zv::Succeeded(loaded.load(path)) && hm::LoadImageMetadata(loaded, back);
            json += std::string(json.empty() ? "" : ", ") + "{\"path\": \"" + path.toStdString() +
                    "\", \"name\": \"" + names[i].toStdString() +
                    "\", \"saved\": " + (saved ? "true" : "false") + ", \"read\": \"" +
                    (read ? back.inputImage1.toStdString() : std::string()) + "\"}";
        }
    }
    return "[" + json + "]";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    std::printf("{\"result\": %s, \"latin\": %s, \"names\": %s}\n",
                Write(dir, "result", hmtest::SampleMetadata()).c_str(),
                Write(dir, "latin", hmtest::LatinSampleMetadata()).c_str(),
                WriteNames(dir).c_str());
    return 0;
}
