// Shows one raw image (as numpy wrote it) in a watched image, lets the histogram panel compute
// it, and writes the panel's display histogram in every mode it offers to <folder>/<mode>.out
// (the counters of every plane as uint32, plane after plane). The last line names the modes.
//   histogrampanel_dump <folder> <width> <height> <channels> <bits> <grid>

#include "zvgui/tests/viewer/histogram/histogramfixtures.h"

#include "zvgui/viewer/histogram/histogrampanel.h"
#include "zvgui/viewer/histogram/histogramview.h"

#include "zvimproc/histograms/imagehistogram.h"

#include "dumptool.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <fstream>
#include <string>

// Qt's offscreen platform never frees its screen objects; whole allocation stacks let the leak
// checker tell them from leaks of ours.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv)
{
    if (!quiltest::HasArguments(argc, argv, 6,
                                "<folder> <width> <height> <channels> <bits> <grid>"))
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string folder = argv[1];
    const int width = std::stoi(argv[2]), height = std::stoi(argv[3]);
    const int channels = std::stoi(argv[4]), bits = std::stoi(argv[5]), grid = std::stoi(argv[6]);

    zv::SxImageBuf img;
    if (const unsigned status = quiltest::AllocPacked(img, width, height, channels,
                                                      quiltest::SampleTypeForBits(bits), bits))
        return quiltest::Fail("AllocPacked", status);
    img.bayerGrid = zv::ExBayerGrid(grid);
    if (!quiltest::ReadInto(folder + "/image.raw", img)) {
        zv::FreeBuffer(img);
        std::fprintf(stderr, "cannot read the image\n");
        return 1;
    }

    zv::CxHistogramPanel panel;
    panel.show();
    auto* view = panel.findChild<zv::CxHistogramView*>();
    auto* modes = panel.findChild<QComboBox*>(QStringLiteral("cbMode"));
    histtest::FakeWatchedImage watched;
    panel.setImageView(&watched);
    watched.show(histtest::Frame(img));
    QElapsedTimer clock;
    clock.start();
    while (view->histogram()->planes == 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    quiltest::StepCheck step;
    QStringList names;
    for (int i = 0; i < modes->count(); ++i) {
        modes->setCurrentIndex(i);
        const zv::CxImageHistogram* h = view->histogram();
        names << QStringLiteral("\"%1\"").arg(modes->itemText(i));
        std::ofstream out(folder + "/" + modes->itemText(i).toStdString() + ".out",
                          std::ios::binary);
        for (int p = 0; p < h->planes; ++p)
            out.write(reinterpret_cast<const char*>(h->data[p]),
                      std::streamsize(h->levels) * std::streamsize(sizeof(std::uint32_t)));
        step(bool(out), "writing " + modes->itemText(i).toStdString());
    }
    std::printf("{\"modes\": [%s]}\n", names.join(QStringLiteral(", ")).toUtf8().constData());
    return step.exitCode();
}
