// Hemtrel: the desktop program that runs entropy batches over a folder of images.

#include "hemtrel/maindlg.h"

#include "hm_api/engine/plugins/startup.h"
#include "zvgui/services/stylemanager.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // These attributes only take effect when set before the QApplication object exists.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zorvane.org"));
    QCoreApplication::setApplicationVersion(hm::VersionString());
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    QApplication app(argc, argv);
    // Styled before the main dialog is built, so its widgets start with the style.
    zv::CxStyleManager::instance().setStyle(&app, zv::CxStyleManager::DarkGray);

    hm::gui::MainDlg dialog;
    dialog.show();
    // The dialog is destroyed before app, so its destructor still runs with a live application
    // object.
    return app.exec();
}
