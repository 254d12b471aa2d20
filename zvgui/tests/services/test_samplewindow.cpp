/*
 * Applies each of the five colour schemes through CxStyleManager, builds a fresh SampleWindow
 * under it, and grabs the shown window to an image. It then checks pixels in that image against
 * the colours the manager reports for the same scheme. The window background, the tree viewport
 * and the line-edit fill must match exactly, and the text colour must appear somewhere inside each
 * line edit. Screenshots are optionally written to a directory named by an environment variable.
 * Afterwards the application's sheet, style, palette, font and scheme property are put back,
 * because they are global to every later test.
 */
#include "zvgui/services/globalcolor.h"
#include "zvgui/services/stylemanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using zv::CxStyleManager;

// A small window of the widgets the program shows most, built once per scheme.
struct SampleWindow {
    // Every widget is handed to a layout rooted in window, so window owns all of them. Only the
    // three pointers the test probes are kept.
    SampleWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        auto* group = new QGroupBox(QStringLiteral("Group box"));
        auto* inner = new QVBoxLayout(group);
        enabledEdit = new QLineEdit(QStringLiteral("MWMW"));
        disabledEdit = new QLineEdit(QStringLiteral("MWMW"));
        disabledEdit->setEnabled(false);
        // Large bold text gives strokes wide enough that some pixels carry the exact text colour
        // rather than antialiased blends, and contains() matches colours exactly.
        QFont large = enabledEdit->font();
        large.setPointSize(large.pointSize() + 8);
        large.setBold(true);
        enabledEdit->setFont(large);
        disabledEdit->setFont(large);
        inner->addWidget(enabledEdit);
        inner->addWidget(disabledEdit);
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("First entry"), QStringLiteral("Second entry")});
        inner->addWidget(combo);
        auto* check = new QCheckBox(QStringLiteral("Check box"));
        check->setChecked(true);
        inner->addWidget(check);
        auto* spin = new QSpinBox;
        spin->setValue(42);
        inner->addWidget(spin);
        layout->addWidget(group);

        tree = new QTreeWidget;
        tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
        // Gives rows "Row 1" to "Row 3" with values 10, 20 and 30; only the second row is checked.
        for (int i = 0; i < 3; ++i) {
            auto* item = new QTreeWidgetItem(
                tree, {QStringLiteral("Row %1").arg(i + 1), QString::number(10 * (i + 1))});
            item->setCheckState(0, i == 1 ? Qt::Checked : Qt::Unchecked);
        }
        // Makes the viewport taller than the three rows, so the probe near its bottom-right corner
        // lands on empty base rather than on an item.
        tree->setMinimumHeight(160);
        layout->addWidget(tree);

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(new QPushButton(QStringLiteral("Enabled")));
        auto* disabled = new QPushButton(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        buttons->addWidget(disabled);
        layout->addLayout(buttons);
        auto* progress = new QProgressBar;
        progress->setValue(40);
        layout->addWidget(progress);
        window.resize(360, 520);
    }

    // The colour at a logical point of a child, in the window's grab.
    QColor at(const QImage& image, const QWidget* child, QPoint p) const
    {
        // mapTo gives logical window coordinates, which are scaled to image pixels; at a ratio of
        // 2, the point (2, 2) of the window reads pixel (4, 4).
        const QPoint q = child->mapTo(&window, p) * image.devicePixelRatio();
        return image.pixelColor(q);
    }

    // Scales the logical rectangle to device pixels and scans it inclusively, comparing rgb() so
    // alpha is ignored. It returns on the first match and returns false for an empty rectangle,
    // whose bottom lies above its top.
    static bool contains(const QImage& image, QRect area, const QColor& colour)
    {
        const QRect device(area.topLeft() * image.devicePixelRatio(),
                           area.size() * image.devicePixelRatio());
        for (int y = device.top(); y <= device.bottom(); ++y)
            for (int x = device.left(); x <= device.right(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb())
                    return true;
        return false;
    }

    // Gives the child's rectangle in the window's logical coordinates, ready for contains() to
    // scale.
    QRect areaOf(const QWidget* child) const
    {
        return QRect(child->mapTo(&window, QPoint(0, 0)), child->size());
    }

    QWidget window;
    QLineEdit* enabledEdit;
    QLineEdit* disabledEdit;
    QTreeWidget* tree;
};

// The loop applies the schemes one after another in the same application, so each check depends on
// setStyle fully replacing the previous scheme.
TEST(SampleWindow, SchemesPaintTheirPaletteColours)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb";
    // Saved here and restored after the loop, since setStyle changes them for the whole
    // application.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    // When unset or empty, no screenshots are written.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    const struct {
        CxStyleManager::Style scheme;
        const char* name;
    } schemes[] = {{CxStyleManager::Dark, "dark"},
                   {CxStyleManager::Black, "black"},
                   {CxStyleManager::White, "white"},
                   {CxStyleManager::LightGray, "lightgray"},
                   {CxStyleManager::DarkGray, "darkgray"}};
    CxStyleManager& manager = CxStyleManager::instance();
    for (const auto& s : schemes) {
        SCOPED_TRACE(s.name);
        // setStyle enlarges the current font, so resetting it first gives every scheme the same
        // starting size.
        QApplication::setFont(font);
        manager.setStyle(qApp, s.scheme);
        SampleWindow sample;
        sample.window.show();
        // Lets the show and the style polish be processed before the grab.
        QApplication::processEvents();
        const QImage image = sample.window.grab().toImage();
        // The file name carries the scheme and the pixel ratio, for example styles-dark-x1.png.
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(
                QStringLiteral("styles-%1-x%2.png").arg(s.name).arg(image.devicePixelRatio())));

        const QColor window = manager.color(s.scheme, QPalette::Window);
        const QColor base = manager.color(s.scheme, QPalette::Base);
        const QColor text = manager.color(s.scheme, QPalette::Text);
        // The DarkGray sheet writes disabled text in Light.
        const QColor disabledText =
            s.scheme == CxStyleManager::DarkGray
                ? manager.color(s.scheme, QPalette::Light)
                : manager.color(s.scheme, QPalette::Disabled, QPalette::Text);
        // A point two pixels in from the window's corner lies outside every child and shows the
        // Window colour.
        EXPECT_EQ(sample.at(image, &sample.window, QPoint(2, 2)).rgb(), window.rgb());
        const QWidget* viewport = sample.tree->viewport();
        EXPECT_EQ(
            sample.at(image, viewport, QPoint(viewport->width() - 4, viewport->height() - 4)).rgb(),
            base.rgb());
        // Probes near the right edge at mid-height, away from the left-aligned text, where only
        // the Base fill is painted.
        EXPECT_EQ(sample
                      .at(image, sample.enabledEdit,
                          QPoint(sample.enabledEdit->width() - 6, sample.enabledEdit->height() / 2))
                      .rgb(),
                  base.rgb());
        EXPECT_TRUE(SampleWindow::contains(image, sample.areaOf(sample.enabledEdit), text));
        EXPECT_TRUE(
            SampleWindow::contains(image, sample.areaOf(sample.disabledEdit), disabledText));
        // Hidden before sample is destroyed at the end of the iteration.
        sample.window.hide();
    }
    // Clears the sheet before resetting the style and palette, and clears the scheme property
    // last, so later tests start unstyled.
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette);
    QApplication::setFont(font);
    qApp->setProperty("__zv_style__", QVariant());
}

} // namespace
