// Focuses a simulated bench over a stack of planes read from files and prints the result as
// one JSON line, for the comparison with scipy (check_autofocus.py):
//
//   zvcore_autofocus_tool FOLDER WIDTH HEIGHT COUNT
//
// FOLDER holds plane_00.raw ... as 16-bit little-endian samples, row after row; plane k lies
// at k x 0.5 mm. The camera captures about every millisecond into a push pipe of camera and
// autofocus; the sweeping algorithm visits 0-10 mm by 0.5 mm.
//
//   {"position": mm, "unit": u, "curve": [[mm, value], ...], "planes": [plane measured, ...]}

#include "zvcore/tests/pipeline/autofocus/focusfakes.h"

#include "zvcore/pipeline/autofocus/autofocus.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FOLDER WIDTH HEIGHT COUNT\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), count = std::atoi(argv[4]);
    std::vector<std::vector<std::uint16_t>> planes;
    for (int k = 0; k < count; ++k) {
        QFile file(folder + QStringLiteral("/plane_%1.raw").arg(k, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::ReadOnly))
            return 3;
        const QByteArray bytes = file.readAll();
        if (bytes.size() != 2 * width * height)
            return 3;
        std::vector<std::uint16_t> plane(std::size_t(width) * std::size_t(height));
        for (std::size_t i = 0; i < plane.size(); ++i)
            plane[i] = std::uint16_t(std::uint8_t(bytes[int(2 * i)]) |
                                     std::uint8_t(bytes[int(2 * i + 1)]) << 8);
        planes.push_back(std::move(plane));
    }

    zvtest::SimScene scene(width, height, std::move(planes), 0.5);
    zvtest::SimController controller(&scene);
    auto* source = new zvtest::SimSource(&scene);
    auto* autofocus = new zv::CxAutoFocus;
    auto* algorithm = new zvtest::SweepAlgorithm(&scene);
    algorithm->setController(&controller);
    zv::CxPipe pipe;
    if (!pipe.setDataFeed(zv::CxPipe::ePush) || !pipe.insertAfter(source, nullptr) ||
        !pipe.insertAfter(autofocus, source) || !autofocus->setAlgorithm(algorithm))
        return 4;
    QTimer camera;
    camera.setInterval(1);
    QObject::connect(&camera, &QTimer::timeout, source, &zvtest::SimSource::tick);
    QObject::connect(autofocus, &zv::CxAutoFocus::focusingFinished, &app, &QCoreApplication::quit);
    camera.start();
    if (!pipe.start() || !autofocus->startFocusing())
        return 5;
    app.exec();
    camera.stop();
    pipe.stop();

    zv::CxLength best;
    QList<QPair<zv::CxLength, double>> curve;
    if (!autofocus->focusPosition(best) || !autofocus->focusingCurve(curve))
        return 6;
    std::printf("{\"position\": %.17g, \"unit\": %d, \"curve\": [", best.value, int(best.unit));
    for (int i = 0; i < curve.size(); ++i)
        std::printf("%s[%.17g, %.17g]", i ? ", " : "", curve[i].first.value, curve[i].second);
    std::printf("], \"planes\": [");
    const std::vector<std::uint64_t> measured = algorithm->measured();
    for (std::size_t i = 0; i < measured.size(); ++i)
        std::printf("%s%d", i ? ", " : "", scene.planeAt(measured[i]));
    std::printf("]}\n");
    pipe.destroyAllItems();
    return 0;
}
