// Writes the sample result image with its metadata tag as TIFF, JPEG and PNG (and tries BMP)
// into the folder given as argument, once with the sample metadata ("result.*") and once with
// a first name outside ASCII ("latin.*"), and prints one JSON line with the outcome of each
// step, for check_metadatatags.py to read the files with PIL, exiftool and plain file walks.

#include "hm_api/engine/imagemetadatatags.h"
#include "hm_api/tests/metadatasample.h"

#include "zvcore/buffers/status.h"

#include <QDir>

#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    std::printf("{\"result\": %s, \"latin\": %s}\n",
                Write(dir, "result", hmtest::SampleMetadata()).c_str(),
                Write(dir, "latin", hmtest::LatinSampleMetadata()).c_str());
    return 0;
}
