#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/views/graphicsobject.h"
#include "zvgui/viewer/views/graphicsobjectcontainer.h"
#include "zvgui/viewer/views/graphicsobjectlayer.h"
#include "zvgui/viewer/views/graphicsview.h"

#include "zvgui/tests/viewer/viewtestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// A 64 x 48 mono ramp: column x has the value 4x.
zv::CxImageData* Ramp()
{
    return viewtest::MakeFrame<std::uint8_t>(64, 48, 1, zv::eUInt8, 8,
                                             [](int x, int, int) { return 4 * x; });
}

// The folder that every program shares, whatever TMPDIR says.
const QString kViewScreenSharedTemp = QStringLiteral("/tmp");

// The ramp in a view whose picture area has the given size.
struct ScreenFixture {
    explicit ScreenFixture(QSize viewport) : started(QDateTime::currentDateTime())
    {
        view.resize(480, 360);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setImage(Ramp());
        QApplication::processEvents();
        graphics = view.findChild<zv::CxGraphicsView*>();
        if (!graphics)
            return;
        view.resize(viewport + view.size() - graphics->viewport()->size());
        QApplication::processEvents();
        EXPECT_EQ(graphics->viewport()->size(), viewport);
    }
    // Nothing lands in the shared folder: a test keeps its files in its own scratch folder.
    ~ScreenFixture()
    {
        const QFileInfoList pictures =
            QDir(kViewScreenSharedTemp).entryInfoList({QStringLiteral("*.png")}, QDir::Files);
        for (const QFileInfo& picture : pictures)
            EXPECT_TRUE(picture.lastModified() < started)
                << picture.filePath().toStdString() << " written during the test";
    }
    // The whole view as a file of the screenshot folder, when one is asked for.
    void keepShot(const char* name)
    {
        const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
        if (!shots.isEmpty())
            view.grab().save(QDir(shots).filePath(QLatin1String(name)));
    }
    QImage grabViewport() const
    {
        QImage image = graphics->viewport()->grab().toImage();
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 1.0);
        return image.convertToFormat(QImage::Format_RGB32);
    }
    const QDateTime started;
    zv::CxPipeImageView view;
    zv::CxGraphicsView* graphics = nullptr;
};

TEST(ViewScreen, RampIsFittedAndCentred)
{
    ScreenFixture f(QSize(400, 240));
    ASSERT_NE(f.graphics, nullptr);
    f.keepShot("viewramp.png");
    const QImage shot = f.grabViewport();
    const double w = shot.width();
    const double h = shot.height();
    const double s = std::min(w / 64.0, h / 48.0);
    EXPECT_NEAR(f.graphics->zoom(), 100.0 * s, 1e-9);
    const double left = (w - 64.0 * s) / 2.0;
    const double top = (h - 48.0 * s) / 2.0;

    // The centre of every fourth image pixel shows its own value.
    for (int x = 0; x < 64; x += 3)
        for (int y : {0, 20, 47}) {
            const QPoint at(int(left + (x + 0.5) * s), int(top + (y + 0.5) * s));
            EXPECT_EQ(shot.pixel(at), qRgb(4 * x, 4 * x, 4 * x)) << x << "," << y;
        }

    // The picture lies between equal margins: its first and last columns on the middle row.
    const int row = int(h / 2);
    const QRgb background = shot.pixel(0, row);
    int first = -1;
    int last = -1;
    for (int X = 0; X < shot.width(); ++X)
        if (shot.pixel(X, row) != background) {
            if (first < 0)
                first = X;
            last = X;
        }
    EXPECT_NEAR(first, left, 1.0);
    EXPECT_NEAR(last + 1, left + 64.0 * s, 1.0);
    EXPECT_NEAR(first, shot.width() - 1 - last, 1.0);
}

TEST(ViewScreen, LayerOutlineLiesOnItsRectangle)
{
    ScreenFixture f(QSize(384, 288)); // the ramp six times larger, no margin
    ASSERT_NE(f.graphics, nullptr);
    ASSERT_NEAR(f.graphics->zoom(), 600.0, 1e-9);

    auto* container = f.view.objectContainer();
    auto* layer = container->addNewLayer();
    ASSERT_NE(container->addObject(new zv::CxRectangleObject(10, 8, 20, 16), layer->id(), true),
              -1);
    QApplication::processEvents();
    f.keepShot("viewoutline.png");
    const QImage shot = f.grabViewport();

    // A one-pixel line lies right of and below the mathematical edge: columns 60 and 180,
    // rows 48 and 144.
    const QRgb red = qRgb(255, 0, 0);
    struct Case {
        QPoint at;
        bool red;
    } const cases[] = {
        {{60, 96}, true},    {{180, 96}, true},   {{120, 48}, true},  {{120, 144}, true},
        {{60, 49}, true},    {{180, 143}, true},  {{59, 96}, false},  {{61, 96}, false},
        {{179, 96}, false},  {{181, 96}, false},  {{120, 47}, false}, {{120, 49}, false},
        {{120, 143}, false}, {{120, 145}, false}, {{60, 150}, false}, {{30, 96}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shot.pixel(c.at) == red, c.red) << c.at.x() << "," << c.at.y();
    // Inside, the ramp shows through: column 62 is image pixel 10.
    EXPECT_EQ(shot.pixel(62, 96), qRgb(40, 40, 40));

    // Hidden, the layer leaves the ramp alone.
    container->setLayerVisible(layer->id(), false);
    QApplication::processEvents();
    const QImage hidden = f.grabViewport();
    EXPECT_EQ(hidden.pixel(60, 96), qRgb(40, 40, 40));
}

} // namespace
