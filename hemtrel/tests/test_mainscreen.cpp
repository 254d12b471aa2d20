/*
 * Shows the main dialog in the dark-grey style and checks that every visible control fits inside
 * the window, first fresh and then with a folder holding one raw 16-bit TIFF chosen, cropping on
 * and the second image type selected. Each state is saved as a screenshot when the environment
 * variable is set. The style is switched back to Dark at the end.
 */
#include "maindlgtest.h"

#include "hemtrel/appsettings.h"
#include "zvgui/services/stylemanager.h"

#include <QScreen>
#include <QTest>

namespace {

using namespace hemtreltest;

// Every visible control lies inside the window: nothing is cut off at its edges.
void ExpectNothingCutOff(QWidget& window)
{
    const QRect inside = window.rect();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Hidden widgets and children that are top-level windows of their own are skipped, because
        // their geometry is not measured in this window's coordinates.
        if (!w->isVisible() || w->window() != &window)
            continue;
        // The child's origin is mapped through all its parents; a button at (10,5) inside a frame
        // at (20,30) is checked at (30,35).
        const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString();
    }
}

void Save(QWidget& window, const char* name)
{
    // An empty or unset variable means nothing is written to disk.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty())
        window.grab().save(QDir(shots).filePath(QLatin1String(name)));
}

// The window as the program shows it, in its dark-grey scheme, fresh and with a raw mosaic
// folder open; saved for a look when QUILLAINE_SCREENSHOTS names a folder.
TEST(MainDlgScreen, WindowInTheProgramsScheme)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
    hm::gui::AppSettings::instance()->autoDetectColorDepth = true;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    zv::CxStyleManager::instance().setStyle(app, zv::CxStyleManager::DarkGray);
    {
        // The inner scope destroys the dialog before the style is set back.
        hm::gui::MainDlg dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        Ui::MainDlg& ui = hm::gui::MainDlgProbe::ui(dialog);
        // With no folder chosen yet, Start stays disabled.
        EXPECT_FALSE(ui.btStart->isEnabled());
        ExpectNothingCutOff(dialog);
        Save(dialog, "hemtrel-main.png");

        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // The values are taken modulo 4096, so they stay within 12 bits; pixel (319,239) gives
        // 319*13+239*7 = 5820, stored as 1724.
        WriteImage(folder.filePath(QStringLiteral("raw.tif")), 320, 240, 1, zv::eUInt16,
                   [](int x, int y, int) { return unsigned(x * 13 + y * 7) % 4096; });
        // The answer must be queued before the click, because the click opens the file dialog that
        // consumes it.
        AnswerFileDialog(folder.path());
        ui.btChooseDir->click();
        ui.comboImageType->setCurrentIndex(1);
        ui.checkCrop->click();
        // Pending events are handled before enabled states are checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(ui.ComboBayerGrid->isEnabled());
        ExpectNothingCutOff(dialog);
        Save(dialog, "hemtrel-raw-folder.png");
        // The queued folder answer must have been used.
        ExpectNoPendingAnswers();
    }
    // The default Dark style is restored so later tests do not run in the dark-grey scheme.
    zv::CxStyleManager::instance().setStyle(app, zv::CxStyleManager::Dark);
}

} // namespace
