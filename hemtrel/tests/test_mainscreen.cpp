#include "maindlgtest.h"

#include "hemtrel/appsettings.h"
#include "zvgui/services/stylemanager.h"

#include <QScreen>
#include <QTest>

namespace {

using namespace hemtreltest;

// The fresh window as the program shows it, in its dark-grey scheme; saved for a look when
// QUILLAINE_SCREENSHOTS names a folder.
TEST(MainDlgScreen, FreshWindowInTheProgramsScheme)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
    hm::gui::AppSettings::instance()->autoDetectColorDepth = true;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    zv::CxStyleManager::instance().setStyle(app, zv::CxStyleManager::DarkGray);
    {
        hm::gui::MainDlg dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        Ui::MainDlg& ui = hm::gui::MainDlgProbe::ui(dialog);
        // Every control is inside the window: nothing is cut off at its edges.
        const QRect inside = dialog.rect();
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            if (!w->isVisible() || w->parentWidget() == nullptr || w->window() != &dialog)
                continue;
            const QRect r(w->mapTo(&dialog, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString();
        }
        EXPECT_FALSE(ui.btStart->isEnabled());
        const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
        if (!shots.isEmpty())
            dialog.grab().save(QDir(shots).filePath(QStringLiteral("hemtrel-main.png")));
    }
    zv::CxStyleManager::instance().setStyle(app, zv::CxStyleManager::Dark);
}

} // namespace
