// Loads and saves image files the way the batch run does: after the framework's start-up,
// through the image format manager and the image-file plug-in (check_imageio.py).
//
//   imageio_tool load FILE RAW_OUT   prints the result and description as JSON and writes
//                                    the pixels as raw rows in buffer order
//   imageio_tool save FILE OUT       loads FILE and saves it again to OUT
//   imageio_tool bare                without an application object: lets the plug-in
//                                    manager load the plug-ins of the application folder and
//                                    prints how many it loaded

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/runtime/pluginmanager.h"
#include "zvcore/core/runtime/startup.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>
#include <cstdio>

namespace {

int Load(const QString& path, const QString& rawPath)
{
    zv::SxImageBuf buf;
    const bool ok = zv::CxImageFormatManager::loadImageFromFile(path, buf, nullptr);
    std::printf("{\"ok\": %s, \"width\": %d, \"height\": %d, \"channels\": %d, \"depth\": %d, "
                "\"type\": %d, \"layout\": %d}\n",
                ok ? "true" : "false", buf.width, buf.height, buf.channels, buf.colorBitDepth,
                int(buf.dataType), buf.channelLayout);
    if (!ok)
        return 0;
    QFile raw(rawPath);
    if (!raw.open(QIODevice::WriteOnly))
        return 1;
    const std::int64_t rowBytes =
        std::int64_t(buf.width) * buf.channels * zv::DataTypeSampleSize(buf.dataType);
    for (int y = 0; y < buf.height; ++y)
        raw.write(reinterpret_cast<const char*>(buf.data) + std::int64_t(y) * buf.stride, rowBytes);
    zv::FreeBuffer(buf);
    return 0;
}

int Save(const QString& path, const QString& out)
{
    zv::SxImageBuf buf;
    bool ok = zv::CxImageFormatManager::loadImageFromFile(path, buf, nullptr);
    ok = ok &&
         zv::CxImageFormatManager::saveImageToFile(out, buf, nullptr, nullptr, false, QString());
    zv::FreeBuffer(buf);
    std::printf("{\"ok\": %s}\n", ok ? "true" : "false");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "bare") {
        zv::CxPluginManager* manager = zv::CxPluginManager::instance();
        manager->loadPlugins();
        std::printf("{\"plugins\": %d}\n", int(manager->plugins().size()));
        manager->finishPlugins();
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: imageio_tool load FILE RAW | save FILE OUT | bare\n", stderr);
        return 2;
    }
    zv::InitCore(false);
    const QByteArray command(argv[1]);
    const QString a = QString::fromLocal8Bit(argv[2]);
    const QString b = QString::fromLocal8Bit(argv[3]);
    const int rc = command == "load" ? Load(a, b) : command == "save" ? Save(a, b) : 2;
    zv::FinishCore();
    return rc;
}
