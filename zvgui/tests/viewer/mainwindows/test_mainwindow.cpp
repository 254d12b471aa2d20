/*
 * Tests IxMainWindow through TestMainWindow, a subclass that shows one still frame in a
 * CxPipeImageView. It records open requests instead of acting on them, takes its format lists from
 * the image format manager, and makes protected members reachable through using-declarations. The
 * fixture initialises the core and the GUI once per suite, and sets the organisation and
 * application names so that QSettings and the default folders resolve to test values. Settings are
 * cleared before and after each test. Dialogs are driven by OnNextModal, whose zero-delay timer
 * fires inside the modal's own event loop while the triggering action blocks. The screenshot tests
 * save images only when QUILLAINE_SCREENSHOTS names a folder.
 */
#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"
#include "zvgui/tests/viewer/viewtestsupport.h"

#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/mainwindows/mainwindow.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/sequences/guientrypoints.h"

#include "zvcore/core/data/dataformatmanager.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/runtime/startup.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWidgetAction>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using zvtest::ErrorLine;

// A window that shows at most one still image in a pipe view; the formats are the format
// manager's.
class TestMainWindow : public zv::IxMainWindow
{
    Q_OBJECT
public:
    ~TestMainWindow() override
    {
        // The pipe goes first: it lets go of its items.
        pipe.reset();
        // The root item is owned by this window rather than by the pipe, so it is released only
        // after the pipe.
        source.reset();
    }

    // Shows frame (taken over) and waits until it is on screen.
    bool showImage(zv::CxImageData* frame)
    {
        // The new view is parented to the window and replaces any earlier central widget.
        view = new zv::CxPipeImageView(false, this);
        setCentralWidget(view);
        // The spy is armed before the pipe is created, so a frame delivered during
        // setImageCreatePipe is still caught.
        QSignalSpy shown(view, &zv::CxPipeImageView::frameReceived);
        if (!view->setImageCreatePipe(frame))
            return false;
        // The window takes ownership of the view's pipe and the pipe's root item. The destructor
        // then releases them in a fixed order.
        pipe.reset(view->connectedPipe());
        source.reset(pipe->rootItem());
        // Returns false if no frame arrives within 5 seconds.
        return shown.wait(5000);
    }

    zv::CxPipe* currentPipe() const override { return view ? view->connectedPipe() : nullptr; }
    zv::CxPipeImageView* currentImageView() const override { return view; }
    // Records the path and reports failure, so tests can check which path was chosen and what
    // error the base class logs.
    bool openFile(const QString& file) override
    {
        opened << file;
        return false;
    }
    bool openFolderAsVideo(const QString& folder) override
    {
        opened << folder;
        return false;
    }
    QString filterFormatsForLoad(zv::CxDataFormat::ExFormatTypes types,
                                 bool withAllEntry) const override
    {
        // Each format query goes to the shared image format manager, with an empty string as the
        // last argument.
        return manager()->stringWithAllFormatForLoad(types, withAllEntry, QString());
    }
    QString filterFormatsForSave(zv::CxDataFormat::ExFormatTypes types) const override
    {
        return manager()->stringWithAllFormatForSave(types, QString());
    }
    QStringList formatsForLoad(zv::CxDataFormat::ExFormatTypes types) const override
    {
        return manager()->formatsForLoad(types, QString());
    }
    QStringList formatsForSave(zv::CxDataFormat::ExFormatTypes types) const override
    {
        return manager()->formatsForSave(types, QString());
    }

    using IxMainWindow::generateToolbar;
    using IxMainWindow::instantSave;
    using IxMainWindow::leftActions;
    using IxMainWindow::leftActionsIndexOf;
    using IxMainWindow::m_changeInstantFilenameAction;
    using IxMainWindow::m_histogramAction;
    using IxMainWindow::m_histogramDock;
    using IxMainWindow::m_instantSaveAction;
    using IxMainWindow::m_openInstantFolderAction;
    using IxMainWindow::m_saveAsAction;
    using IxMainWindow::m_saveToolAction;
    using IxMainWindow::rightActions;

    using IxMainWindow::aboutConf;
    using IxMainWindow::m_changeInstantFolderAction;
    using IxMainWindow::m_openFileAction;
    using IxMainWindow::m_openFolderAction;

    // Paths handed to openFile and openFolderAsVideo, in call order.
    QStringList opened;
    zv::CxPipeImageView* view = nullptr;
    std::unique_ptr<zv::CxPipe> pipe;
    std::unique_ptr<zv::IxPipeItem> source;

private:
    static zv::CxImageFormatManager* manager() { return zv::CxImageFormatManager::instance(); }
};

// Takes the URLs the desktop is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Registered through QDesktopServices::setUrlHandler, which calls this slot by its name
    // "open".
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

// The QSettings group under which the tests read and check the window's stored keys.
const char* const kGroup = "TestMainWindow";

// A 4 x 3 frame of 12 significant bits whose sample at (x, y) is 300 x + 1000 y: beyond 8 bits,
// so the saved file shows whether the source frame or the 8-bit display image was written.
int Sample(int x, int y) { return 300 * x + 1000 * y; }

// The caller owns the returned frame until showImage takes it over. For example, the sample at (3,
// 2) is 900 + 2000 = 2900, which fits within 12 bits.
zv::CxImageData* Frame()
{
    return viewtest::MakeFrame<std::uint16_t>(4, 3, 1, zv::eUInt16, 12,
                                              [](int x, int y, int) { return Sample(x, y); });
}

// The first save format the manager offers for *.tif, found by its pattern.
QString TiffFormat()
{
    // An entry that lists *.tiff also contains the text "*.tif", so every entry naming *.tiff is
    // skipped, even if it also names *.tif.
    for (const QString& format : zv::CxImageFormatManager::instance()->formatsForSave(
             zv::CxDataFormat::eSingleImage, QString()))
        if (format.contains(QLatin1String("*.tif"), Qt::CaseInsensitive) &&
            !format.contains(QLatin1String("*.tiff"), Qt::CaseInsensitive))
            return format;
    // Returns empty when no entry qualifies; the tests that need a TIFF saver assert on this.
    return QString();
}

// Runs fill on the next modal dialog once the event loop turns.
void OnNextModal(const std::function<void(QWidget*)>& fill)
{
    // The action that opens a dialog blocks inside its exec loop, so a zero-delay timer set before
    // the trigger runs while the dialog is up.
    QTimer::singleShot(0, [fill] {
        // The result is null when no modal is open, so fill must accept a null widget.
        QWidget* modal = QApplication::activeModalWidget();
        fill(modal);
        // If fill did not close the dialog, it is closed here, which cancels it. This lets the
        // triggering call return instead of waiting forever.
        if (QApplication::activeModalWidget() == modal && modal != nullptr)
            modal->close();
    });
}

class MainWindow : public testing::Test
{
protected:
    // Runs once for the whole suite, before any window is built.
    static void SetUpTestSuite()
    {
        // The image-file plug-in beside the test program writes the TIFF files.
        zv::InitCore(false);
        zv::InitGui();
        // These names select the QSettings store. They also supply "WindowApp", which is expected
        // in the default instant folder and in the about record.
        QCoreApplication::setOrganizationName(QStringLiteral("QuillaineTests"));
        QCoreApplication::setApplicationName(QStringLiteral("WindowApp"));
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each test starts with no stored settings, so defaults and values written during the test
        // can be told apart.
        QSettings().clear();
    }

    void TearDown() override { QSettings().clear(); }

    QString path(const QString& relative) const { return dir.filePath(relative); }

    // Each test gets a fresh temporary folder, which is removed when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(MainWindow, DefaultsWithoutSettingsAreStoredOnClose)
{
    const QString tiff = TiffFormat();
    ASSERT_FALSE(tiff.isEmpty()) << "no TIFF saver";
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // With no stored settings, the default instant folder is the application name inside the
    // user's Pictures folder.
    const QString instantDir = pictures + QDir::separator() + QStringLiteral("WindowApp");
    {
        TestMainWindow window;
        window.show();
        EXPECT_EQ(window.instantSaveDir(), instantDir);
        EXPECT_EQ(window.instantBaseFilename(), "image");
        EXPECT_EQ(window.instantFormat(), tiff);
        EXPECT_TRUE(window.instantOptions().isEmpty());
        // Closing the window writes its settings. The enclosing block destroys the window before
        // the settings are read back.
        window.close();
    }
    QSettings settings;
    settings.beginGroup(kGroup);
    EXPECT_EQ(settings.value("lastOpenDir").toString(), pictures);
    EXPECT_EQ(settings.value("lastSaveDir").toString(), pictures);
    EXPECT_EQ(settings.value("instantSaveDir").toString(), instantDir);
    EXPECT_EQ(settings.value("instantBaseFilename").toString(), "image");
    EXPECT_EQ(settings.value("instantFormat").toString(), tiff);
    EXPECT_FALSE(settings.value("geometry").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("windowState").toByteArray().isEmpty());
}

TEST_F(MainWindow, StoredSettingsComeBackAndUnsafeBaseNamesBecomeImage)
{
    struct Case {
        const char* stored;
        const char* expected;
    };
    // Every name that is empty, contains a slash, a backslash or "..", or is absolute falls back
    // to "image"; only "scan" is kept.
    const Case cases[] = {{"scan", "scan"}, {"", "image"},     {"../up", "image"},
                          {"a/b", "image"}, {"a\\b", "image"}, {"x..y", "image"},
                          {"..", "image"},  {"/abs", "image"}};
    for (const Case& c : cases) {
        // Clears what the previous case's window wrote when it was destroyed.
        QSettings().clear();
        {
            // The inner block destroys this QSettings object, so the values are written before the
            // window reads them.
            QSettings settings;
            settings.beginGroup(kGroup);
            settings.setValue("instantBaseFilename", QString::fromUtf8(c.stored));
            settings.setValue("instantSaveDir", path("shots/"));
            settings.setValue("instantFormat", "PNG files (*.png)");
            // The options are stored as an XML string, and the window reads them back as an int
            // option, level = 7.
            settings.setValue("instantFormatOpt",
                              "<format_options><level type=\"int\" val=\"7\"/></format_options>");
        }
        TestMainWindow window;
        window.show();
        EXPECT_EQ(window.instantBaseFilename(), QString::fromUtf8(c.expected)) << c.stored;
        EXPECT_EQ(window.instantSaveDir(), path("shots/")) << c.stored;
        EXPECT_EQ(window.instantFormat(), "PNG files (*.png)") << c.stored;
        EXPECT_EQ(window.instantOptions().value("level"), QVariant(7)) << c.stored;
    }
}

TEST_F(MainWindow, InstantOptionsSurviveTheSettings)
{
    {
        TestMainWindow window;
        window.show();
        // The options are written when the window closes and restored when the next window is
        // shown.
        window.setInstantOptions({{"level", 3}, {"name", QStringLiteral("a b")}});
        window.close();
    }
    TestMainWindow window;
    window.show();
    EXPECT_EQ(window.instantOptions().value("level").toInt(), 3);
    EXPECT_EQ(window.instantOptions().value("name").toString(), "a b");
}

TEST_F(MainWindow, ToolbarFollowsTheTwoListsInOrder)
{
    TestMainWindow window;
    QStringList left;
    // Each toolbar entry pairs a name with its action; only the names are compared here.
    for (const auto& entry : window.leftActions)
        left << entry.first;
    EXPECT_EQ(left, QStringList({"Action_Open", "Separator", "Action_Save", "Action_Histogram"}));
    ASSERT_EQ(window.rightActions.size(), 1);
    EXPECT_EQ(window.rightActions[0].first, "Action_About");

    EXPECT_EQ(window.leftActionsIndexOf("Action_Save"), 2);
    // The lookup is case-sensitive, and a name that is not present gives -1.
    EXPECT_EQ(window.leftActionsIndexOf("action_save"), -1);
    EXPECT_EQ(window.leftActionsIndexOf("Missing"), -1);

    // A derived window's own entries land where it puts them.
    auto* extra = new QAction(QStringLiteral("extra"), &window);
    // Inserting at the histogram's index (3) puts the extra action just before it.
    window.leftActions.insert(window.leftActionsIndexOf("Action_Histogram"),
                              {QStringLiteral("Action_Extra"), extra});
    auto* last = new QAction(QStringLiteral("last"), &window);
    window.rightActions.append({QStringLiteral("Action_Last"), last});
    // The toolbar stays empty until generateToolbar runs.
    EXPECT_TRUE(window.mainToolbar()->actions().isEmpty());
    window.generateToolbar();
    // A second call must clear the toolbar and rebuild it, so the count below stays at 8 rather
    // than 16.
    window.generateToolbar(); // rebuilt, not appended

    const QList<QAction*> actions = window.mainToolbar()->actions();
    // The 8 entries are 5 left entries, 1 spacer and 2 right entries.
    ASSERT_EQ(actions.size(), 8);
    EXPECT_EQ(actions[0], window.leftActions[0].second);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], window.m_saveToolAction);
    EXPECT_EQ(actions[3], extra);
    EXPECT_EQ(actions[4], window.m_histogramAction);
    // Between the two lists sits a widget action whose widget expands horizontally and pushes the
    // right entries to the far edge.
    auto* spacer = qobject_cast<QWidgetAction*>(actions[5]);
    ASSERT_NE(spacer, nullptr);
    QWidget* spacerWidget = window.mainToolbar()->widgetForAction(spacer);
    ASSERT_NE(spacerWidget, nullptr);
    EXPECT_EQ(spacerWidget->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(actions[6], window.rightActions[0].second);
    EXPECT_EQ(actions[7], last);
}

TEST_F(MainWindow, ExtensionOfFormatSignatures)
{
    struct Case {
        const char* signature;
        const char* extension;
    };
    const Case cases[] = {
        {"TIFF files (*.tif)", "tif"},
        {"JPEG files (*.jpg *.jpeg)", "jpg"},
        {"(*.PNG)", "PNG"},
        {"Raw (*.r16)", "r16"},
        {"Any (*.x-y)", "x"},
        {"", ""},
        {"TIFF files *.tif", ""},
        {"TIFF files (", ""},
        {"Bad )(*.tif", ""},
        {"All files (*)", ""},
        {"Dot after (*) .tif", ""},
        {"No close (*.tif", ""},
    };
    // Per these cases, the result is the first extension inside the parentheses, cut at the first
    // character such as a space or "-", with its case kept. It is empty when the parentheses are
    // missing, reversed or unclosed, or when they hold only "*".
    for (const Case& c : cases)
        EXPECT_EQ(zv::FormatSignatureExtension(QString::fromUtf8(c.signature)),
                  QString::fromUtf8(c.extension))
            << c.signature;
}

TEST_F(MainWindow, SaveActionsNeedAView)
{
    TestMainWindow window;
    window.show();
    for (QAction* action : {window.m_saveAsAction, window.m_instantSaveAction,
                            static_cast<QAction*>(window.m_saveToolAction)})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    // With no image shown, a save with a null argument fails and creates no file.
    EXPECT_FALSE(window.saveToFile(path("none.tif"), nullptr));
    EXPECT_FALSE(QFileInfo::exists(path("none.tif")));

    ASSERT_TRUE(window.showImage(Frame()));
    // The actions' state is refreshed here before they are checked again.
    window.updateToolbar();
    for (QAction* action : {window.m_saveAsAction, window.m_instantSaveAction,
                            static_cast<QAction*>(window.m_saveToolAction)})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

// Loads the file back and compares every 16-bit sample with Sample(). Values above 255 fail if the
// 8-bit display image was saved instead of the source frame.
void ExpectSavedFrame(const QString& file)
{
    zv::SxImageBuf image;
    ASSERT_TRUE(zv::CxImageFormatManager::loadImageFromFile(file, image, nullptr))
        << qPrintable(file);
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 3);
    ASSERT_EQ(image.dataType, zv::eUInt16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint16_t v = 0;
            // Each row starts at y times stride, and each sample takes 2 bytes. memcpy avoids an
            // unaligned read; for example, (1, 2) is read at 2 stride + 2 and must equal 2300.
            std::memcpy(&v, image.data + y * image.stride + x * 2, 2);
            EXPECT_EQ(v, Sample(x, y)) << x << "," << y;
        }
    // A failed ASSERT above returns before this line, so the buffer is freed only on the passing
    // path.
    zv::FreeBuffer(image);
}

TEST_F(MainWindow, InstantSaveTakesTheNextFreeNumber)
{
    const QString shots = path("shots");
    ASSERT_TRUE(QDir().mkpath(shots));
    // Empty files take numbers 1 and 2, so the next free five-digit number is 00003.
    for (const char* name : {"image-00001.tif", "image-00002.tif"}) {
        QFile file(QDir(shots).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TestMainWindow window;
    window.show();
    ASSERT_TRUE(window.showImage(Frame()));
    window.setInstantSaveDir(shots);
    window.setInstantFormat(TiffFormat());
    quiltest::LogCapture log;
    window.m_instantSaveAction->trigger();
    // A save that succeeds logs nothing.
    EXPECT_TRUE(log.lines().isEmpty()) << qPrintable(log.lines().join('\n'));
    // The stored folder gains a trailing separator.
    EXPECT_EQ(window.instantSaveDir(), shots + QDir::separator());
    ExpectSavedFrame(QDir(shots).filePath("image-00003.tif"));
    // Exactly three files means only one new file was written.
    EXPECT_EQ(QDir(shots).entryList(QDir::Files).size(), 3);
}

TEST_F(MainWindow, FailedInstantSavesAreLogged)
{
    // A plain file named blocker makes any folder below it impossible to create.
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        const char* what;
        bool withView;
        QString folder;
    };
    const Case cases[] = {
        {"folder under a file", true, path("blocker/sub/")},
        {"no view", false, path("free/")},
    };
    for (const Case& c : cases) {
        TestMainWindow window;
        window.show();
        if (c.withView) {
            ASSERT_TRUE(window.showImage(Frame())) << c.what;
        }
        window.setInstantSaveDir(c.folder);
        window.setInstantFormat("TIFF files (*.tif)");
        quiltest::LogCapture log;
        window.instantSave();
        // Both cases log the same message naming the first numbered file. The folder already ends
        // with "/", so the message shows the folder and the name joined directly.
        EXPECT_EQ(
            log.lines(),
            QStringList{ErrorLine(
                QStringLiteral("Failed to save the file '%1'.").arg(c.folder + "image-00001.tif"))})
            << c.what;
    }
}

TEST_F(MainWindow, SaveAsAddsTheFilterExtensionUnlessPresent)
{
    const QString tiff = TiffFormat();
    ASSERT_FALSE(tiff.isEmpty());
    struct Case {
        const char* typed;
        const char* written;
    };
    // No suffix gets .tif. A .TIF suffix is kept, so the match ignores case. Any other suffix,
    // such as .png, still gets .tif appended.
    const Case cases[] = {{"a", "a.tif"}, {"b.TIF", "b.TIF"}, {"c.png", "c.png.tif"}};
    TestMainWindow window;
    window.show();
    ASSERT_TRUE(window.showImage(Frame()));
    for (const Case& c : cases) {
        const QString typed = path(QString::fromUtf8(c.typed));
        // Shows that a file dialog actually appeared, and not some other modal or none.
        bool seen = false;
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                return;
            seen = true;
            EXPECT_EQ(dialog->windowTitle(), "Save file");
            // The dialog is a non-native QFileDialog, which is what allows the test to select a
            // filter and file and accept it.
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            dialog->selectNameFilter(tiff);
            dialog->selectFile(typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        window.m_saveAsAction->trigger();
        EXPECT_TRUE(seen) << c.typed;
        ExpectSavedFrame(path(QString::fromUtf8(c.written)));
    }
    // The checks for b.TIF.tif and a confirm that no doubled extension and no suffixless file were
    // written.
    EXPECT_FALSE(QFileInfo::exists(path("b.TIF.tif")));
    EXPECT_FALSE(QFileInfo::exists(path("a")));
}

TEST_F(MainWindow, InstantFilenameDialogRefusesNamesThatLeaveTheFolder)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {{"scan", true}, {"", false},     {"a/b", false},  {"a\\b", false},
                          {"..", false},  {"x..y", false}, {"../up", false}};
    const QString tiff = TiffFormat();
    for (const Case& c : cases) {
        TestMainWindow window;
        window.show();
        window.setInstantBaseFilename("image");
        window.setInstantFormat("TIFF files (*.tif)");
        // Starts at the opposite of the expected value, so a callback that never runs fails the
        // check.
        bool okEnabled = !c.accepted;
        bool stillOpen = false;
        QString tip;
        OnNextModal([&](QWidget* modal) {
            ASSERT_NE(modal, nullptr);
            auto* edit = modal->findChild<QLineEdit*>("editFilename");
            auto* formats = modal->findChild<QComboBox*>("cbFormat");
            auto* buttons = modal->findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_TRUE(edit && formats && buttons);
            EXPECT_EQ(edit->text(), "image");
            // The format chosen here takes effect only if the dialog is accepted.
            formats->setCurrentText(tiff);
            edit->setText(QString::fromUtf8(c.name));
            QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
            okEnabled = ok->isEnabled();
            tip = edit->toolTip();
            // Even a forced accept is refused.
            QMetaObject::invokeMethod(modal, "accept");
            stillOpen = modal->isVisible();
        });
        window.m_changeInstantFilenameAction->trigger();
        EXPECT_EQ(okEnabled, c.accepted) << c.name;
        EXPECT_EQ(stillOpen, !c.accepted) << c.name;
        // A refused name sets a tooltip on the edit field, and an accepted one clears it.
        EXPECT_EQ(tip.isEmpty(), c.accepted) << c.name;
        EXPECT_EQ(window.instantBaseFilename(), c.accepted ? QString::fromUtf8(c.name) : "image")
            << c.name;
        // On refusal the format also stays as it was, because the cancelled dialog applies
        // nothing.
        EXPECT_EQ(window.instantFormat(), c.accepted ? tiff : "TIFF files (*.tif)") << c.name;
    }
}

TEST_F(MainWindow, InstantFilenameDialogShowsTheGivenOrFirstFormat)
{
    const QStringList formats = zv::CxImageFormatManager::instance()->formatsForSave(
        zv::CxDataFormat::eSingleImage, QString());
    ASSERT_GE(formats.size(), 2);
    struct Case {
        QString given;
        QString shown;
    };
    // An exact match is preselected. An unknown entry, or a match that differs only in case, falls
    // back to the first listed format.
    const Case cases[] = {{formats[1], formats[1]},
                          {"Nothing (*.zz)", formats[0]},
                          {formats[1].toUpper(), formats[0]}};
    for (const Case& c : cases) {
        TestMainWindow window;
        window.show();
        window.setInstantFormat(c.given);
        QString shown;
        QStringList listed;
        OnNextModal([&](QWidget* modal) {
            ASSERT_NE(modal, nullptr);
            auto* combo = modal->findChild<QComboBox*>("cbFormat");
            ASSERT_NE(combo, nullptr);
            shown = combo->currentText();
            for (int i = 0; i < combo->count(); ++i)
                listed << combo->itemText(i);
        });
        window.m_changeInstantFilenameAction->trigger();
        EXPECT_EQ(shown, c.shown) << qPrintable(c.given);
        EXPECT_EQ(listed, formats);
        // The dialog was closed without accepting, so the stored format stays as given even when
        // it is not in the list.
        EXPECT_EQ(window.instantFormat(), c.given) << "cancelled";
    }
}

TEST_F(MainWindow, InstantFolderIsCreatedAndOpenedAsLocalUrl)
{
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UrlCatcher catcher;
    // Requests to open file URLs now go to catcher.open instead of the desktop.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // Taken back however the test ends: the catcher dies with it.
    const std::unique_ptr<UrlCatcher, void (*)(UrlCatcher*)> unset(
        &catcher, [](UrlCatcher*) { QDesktopServices::unsetUrlHandler("file"); });

    TestMainWindow window;
    window.show();
    // The space, "#" and "%" in the path would break a URL parsed from text, so the folder must
    // reach the handler as a local-file URL.
    const QString folder = path("new folder/#1 50%/");
    window.setInstantSaveDir(folder);
    window.m_openInstantFolderAction->trigger();
    // The folder is created before it is opened.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_TRUE(catcher.urls[0].isLocalFile());
    EXPECT_EQ(QDir(catcher.urls[0].toLocalFile()), QDir(folder));

    // When the folder cannot be created, no URL is sent.
    window.setInstantSaveDir(path("blocker/sub/"));
    window.m_openInstantFolderAction->trigger();
    EXPECT_EQ(catcher.urls.size(), 1) << "a folder that cannot be made is not opened";
}

TEST_F(MainWindow, ClosedHistogramDockUnchecksTheActionAtTheNextUpdate)
{
    TestMainWindow window;
    window.show();
    // The histogram dock starts hidden.
    EXPECT_FALSE(window.m_histogramDock->isVisible());
    window.m_histogramAction->trigger();
    EXPECT_TRUE(window.m_histogramAction->isChecked());
    EXPECT_TRUE(window.m_histogramDock->isVisible());
    EXPECT_EQ(window.dockWidgetArea(window.m_histogramDock), Qt::RightDockWidgetArea);

    // The dock's own close button, found by its object name.
    auto* close = window.m_histogramDock->findChild<QAbstractButton*>("qt_dockwidget_closebutton");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(window.m_histogramDock->isVisible());
    // Closing the dock does not uncheck the action on its own; updateToolbar brings the two back
    // in line.
    EXPECT_TRUE(window.m_histogramAction->isChecked());
    window.updateToolbar();
    EXPECT_FALSE(window.m_histogramAction->isChecked());

    // After the resync, a single trigger shows the dock again.
    window.m_histogramAction->trigger();
    EXPECT_TRUE(window.m_histogramDock->isVisible());
}

TEST_F(MainWindow, FailedOpensAreLoggedAndTheFolderRemembered)
{
    // a.tif is an empty file, and TestMainWindow reports failure for any open anyway, so the error
    // path always runs.
    ASSERT_TRUE(QDir().mkpath(path("in/frames")));
    QFile image(path("in/a.tif"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.close();
    struct Case {
        const char* what;
        QString chosen;
        QString message;
    };
    const Case cases[] = {
        {"file", path("in/a.tif"), QStringLiteral("Failed to open the file '%1'.")},
        {"folder", path("in/frames"), QStringLiteral("Failed to directory '%1'.")},
    };
    for (const Case& c : cases) {
        TestMainWindow window;
        window.show();
        bool seen = false;
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                return;
            seen = true;
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            dialog->selectFile(c.chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        quiltest::LogCapture log;
        (c.chosen.endsWith("frames") ? window.m_openFolderAction : window.m_openFileAction)
            ->trigger();
        EXPECT_TRUE(seen) << c.what;
        EXPECT_EQ(window.opened, QStringList{c.chosen}) << c.what;
        EXPECT_TRUE(log.lines().contains(ErrorLine(c.message.arg(c.chosen)))) << c.what;
        window.close();
        QSettings settings;
        // On close, the remembered open folder is the parent folder for a file and the chosen
        // folder itself for a folder. Comparing as QDir ignores differences in separators.
        EXPECT_EQ(QDir(settings.value(QStringLiteral("%1/lastOpenDir").arg(kGroup)).toString()),
                  QDir(c.what == std::string("file") ? path("in") : path("in/frames")))
            << c.what;
    }
}

TEST_F(MainWindow, ChangedInstantFolderEndsWithASeparator)
{
    ASSERT_TRUE(QDir().mkpath(path("target")));
    TestMainWindow window;
    window.show();
    window.setInstantSaveDir(path("old/"));
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        EXPECT_EQ(dialog->windowTitle(), "Select a folder");
        dialog->selectFile(path("target"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    window.m_changeInstantFolderAction->trigger();
    // The chosen folder is stored with native separators and a trailing separator.
    EXPECT_EQ(window.instantSaveDir(), QDir::toNativeSeparators(path("target") + "/"));

    // Cancelled: unchanged.
    OnNextModal([](QWidget*) {});
    window.m_changeInstantFolderAction->trigger();
    EXPECT_EQ(window.instantSaveDir(), QDir::toNativeSeparators(path("target") + "/"));
}

TEST_F(MainWindow, AboutRecordNamesTheApplicationAndTheLibraryVersion)
{
    TestMainWindow window;
    const zv::CxAboutDlg::AboutConf conf = window.aboutConf();
    // The application name is the one set in SetUpTestSuite.
    EXPECT_EQ(conf.appName, "WindowApp");
    EXPECT_EQ(conf.major, 1);
    EXPECT_EQ(conf.minor, 2);
    EXPECT_EQ(conf.build, 7);
    EXPECT_TRUE(conf.versionSuffix.isEmpty());
    // The rights notice includes the current year.
    EXPECT_TRUE(conf.rightsNotice.contains(QString::number(QDate::currentDate().year())));
    EXPECT_FALSE(conf.website.isEmpty());
}

TEST_F(MainWindow, InstantFilenameDialogScreen)
{
    TestMainWindow window;
    window.show();
    window.setInstantBaseFilename("image");
    window.setInstantFormat(TiffFormat());
    QSize size;
    QSize needed;
    Qt::WindowFlags flags;
    QString title;
    QImage shot;
    OnNextModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        size = modal->size();
        needed = modal->minimumSizeHint();
        flags = modal->windowFlags();
        title = modal->windowTitle();
        shot = modal->grab().toImage();
    });
    window.m_changeInstantFilenameAction->trigger();
    // The form's 198 x 117, grown only as far as the format names and the font need.
    EXPECT_EQ(size, QSize(198, 117).expandedTo(needed));
    EXPECT_EQ(title, "Instant Filename");
    // The dialog has no close button, no system menu and no help button.
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    ASSERT_FALSE(shot.isNull());
    // The screenshot is written only when the environment variable names a folder.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty())
        shot.save(QDir(shots).filePath(QStringLiteral("instantfilenamedlg.png")));
}

// Both windows' tool icons, drawn for the current scheme: each has ink, and a fainter
// disabled form.
TEST_F(MainWindow, WindowIconsScreen)
{
    // Each of these 8 icons gets a 36-pixel column in the strip.
    const char* const names[] = {"open",  "export",  "histogram", "zv",
                                 "tiles", "zoom_in", "zoom_out",  "zoom_fit"};
    // The top row (y = 2) holds the normal form and the bottom row (y = 38) the disabled form,
    // both at 32 pixels.
    QImage strip(8 * 36, 72, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    int column = 0;
    for (const char* name : names) {
        const QIcon icon =
            zv::StyledIcon(QStringLiteral(":/images/icons"), QString::fromUtf8(name) + ".svg");
        const QImage normal = icon.pixmap(32, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(32, QIcon::Disabled).toImage();
        ASSERT_FALSE(normal.isNull()) << name;
        int inked = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                inked += qAlpha(normal.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GT(inked, 20) << name;
        // The disabled pixmap must differ from the normal one.
        EXPECT_NE(normal, disabled) << name;
        painter.drawImage(column * 36 + 2, 2, normal);
        painter.drawImage(column * 36 + 2, 38, disabled);
        ++column;
    }
    painter.end();
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty())
        strip.save(QDir(shots).filePath(QStringLiteral("windowicons.png")));
}

} // namespace

#include "test_mainwindow.moc"
