/*
 * Tests the viewer that shows a util::Protocol's lines in a read-only text browser and saves them
 * to a file. A form test checks the generated UI on its own. The fixture tests build the dialog
 * over a parent widget and drive modal file dialogs and message boxes through WhenModal answers
 * queued before the click. They then read back the files written and the shared AppSettings
 * instance, which SetUp copies and TearDown restores. Cases cover the text shown, window flags,
 * closing, saving with folder memory, cancelled and failed saves, and DPI-scaled centring.
 */
#include "maindlgtest.h"

#include "hemtrel/appsettings.h"
#include "hemtrel/browsetextdlg.h"
#include "ui_browsetextdlg.h"

#include "testsupport/filesizelimit.h"
#include "vek_utils/protocol.h"
#include "zvgui/services/guihelper.h"

#include <QDesktopWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>

namespace {

using namespace hemtreltest;
using hm::gui::AppSettings;
using hm::gui::BrowseTextDlg;

// An unreadable file gives a marker instead of empty bytes, so a missing file never passes for an
// empty one in the comparisons.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The file the protocol gives: every line and a line feed, in UTF-8.
QByteArray ProtocolText(util::Protocol& protocol)
{
    QByteArray out;
    // Each protocol line followed by '\n', in UTF-8, is the byte stream the save is expected to
    // write; with no lines the result is empty.
    for (const QString& line : protocol.getProtocol())
        out += line.toUtf8() + '\n';
    return out;
}

TEST(BrowseTextDlgForm, ControlsAndTheirPlaces)
{
    QDialog dialog;
    Ui::BrowseTextDlg ui;
    ui.setupUi(&dialog);
    EXPECT_EQ(dialog.objectName(), "BrowseTextDlg");
    EXPECT_EQ(dialog.size(), QSize(400, 415));
    EXPECT_EQ(dialog.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(ui.textBrowser->isReadOnly());
    EXPECT_EQ(ui.btSave->text(), "Save...");
    EXPECT_EQ(ui.btClose->text(), "Close");

    // The text above, the buttons in a row under it: Save left, an expanding spacer, Close.
    QLayout* top = dialog.layout();
    ASSERT_NE(top, nullptr);
    // Exactly two items, the browser and the nested button row; any further item means the form's
    // layout changed.
    ASSERT_EQ(top->count(), 2);
    EXPECT_EQ(top->itemAt(0)->widget(), ui.textBrowser);
    QLayout* row = top->itemAt(1)->layout();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 3);
    EXPECT_EQ(row->itemAt(0)->widget(), ui.btSave);
    ASSERT_NE(row->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(1)->spacerItem()->expandingDirections(), Qt::Horizontal);
    EXPECT_EQ(row->itemAt(2)->widget(), ui.btClose);
}

// A parent window as the main window would be, and settings put back after each test.
class BrowseTextDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
        ASSERT_TRUE(folder.isValid());
        // AppSettings::instance() is shared by every test, so a copy taken here and written back
        // in TearDown keeps folders one test sets out of the next test.
        saved = *AppSettings::instance();
        parent.setGeometry(100, 50, 665, 662);
    }
    void TearDown() override
    {
        *AppSettings::instance() = saved;
        // A WhenModal answer still queued at the end means the code under test opened fewer modal
        // windows than the test expected.
        ExpectNoPendingAnswers();
    }

    QTextBrowser* text(BrowseTextDlg& d) { return d.findChild<QTextBrowser*>("textBrowser"); }
    QPushButton* button(BrowseTextDlg& d, const char* name)
    {
        // The buttons are looked up by the object names the form gives them, not by their texts.
        return d.findChild<QPushButton*>(QLatin1String(name));
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString makeFolder(const QString& name)
    {
        EXPECT_TRUE(QDir().mkpath(path(name)));
        return path(name);
    }

    AppSettings saved;
    QWidget parent;
    util::Protocol protocol;
    // A fresh temporary folder for each test; QTemporaryDir removes it and everything written into
    // it when the fixture is destroyed.
    QTemporaryDir folder;
};

// The text is the protocol when the viewer was made, every line ending in a line feed; later
// lines wait for the next viewer.
TEST_F(BrowseTextDlgTest, ShowsTheProtocolAsItWasWhenOpened)
{
    protocol.addMessage(QStringLiteral("Scan of the folder."));
    protocol.addMessage(QString::fromUtf8("Zürich 5 µm"));
    // The lines are read back rather than rebuilt from the messages, because addMessage stores
    // more than the message text (the rich text test finds "]: Done" in the shown text).
    const QStringList lines = protocol.getProtocol();
    BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
    EXPECT_EQ(dialog.windowTitle(), "Protocol");
    ASSERT_NE(text(dialog), nullptr);
    const QString shown = lines.at(0) + '\n' + lines.at(1) + '\n';
    EXPECT_EQ(text(dialog)->toPlainText(), shown);

    protocol.addMessage(QStringLiteral("Later."));
    // The text is copied once when the dialog is built; a message added afterwards appears only in
    // a viewer built later.
    EXPECT_EQ(text(dialog)->toPlainText(), shown);
    BrowseTextDlg again(QStringLiteral("Protocol"), &protocol, &parent);
    EXPECT_EQ(text(again)->toPlainText(), shown + protocol.getLastMessage() + '\n');

    // A screenshot is saved only when the environment variable names a folder.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty())
        again.grab().save(QDir(shots).filePath(QStringLiteral("browsetext-protocol.png")));
}

// The browser chooses between plain and rich text by itself: a tag in the first line makes
// the text rich.
TEST_F(BrowseTextDlgTest, TextWithATagIsShownAsRichText)
{
    protocol.addMessage(QStringLiteral("<b>Done</b>"));
    BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
    const QString shown = text(dialog)->toPlainText();
    // The tag is rendered rather than shown as characters, while the words inside it remain in the
    // plain text.
    EXPECT_FALSE(shown.contains(QLatin1String("<b>")));
    EXPECT_TRUE(shown.contains(QLatin1String("]: Done")));
}

TEST_F(BrowseTextDlgTest, WindowFlags)
{
    QDialog plain(&parent);
    const Qt::WindowFlags base = plain.windowFlags();
    BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
    // Expected flags: the defaults of a plain dialog with the same parent, minus the maximize and
    // context-help buttons, plus the fixed-size and customise hints.
    const Qt::WindowFlags want =
        (base & ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)) |
        Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint;
    EXPECT_EQ(dialog.windowFlags(), want);
}

TEST_F(BrowseTextDlgTest, CloseEndsTheDialogRejected)
{
    BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
    // The answer is queued before exec and acts once the dialog is modal. If Close left the dialog
    // open, done(7) ends the loop so the test reports instead of hanging, and the result 7 also
    // fails the check below.
    WhenModal<BrowseTextDlg>([this](BrowseTextDlg* d) {
        button(*d, "btClose")->click();
        if (d->isVisible()) {
            ADD_FAILURE() << "Close left the dialog open";
            d->done(7);
        }
    });
    // 0 is QDialog::Rejected.
    EXPECT_EQ(dialog.exec(), 0);
}

// What the save dialog proposed, answered with a file or cancelled.
struct SaveDialog {
    QString title;
    QString directory;
    QString name;
    QStringList filters;
};

void AnswerSaveDialog(SaveDialog* seen, const QString& answer)
{
    // The file dialog's title, folder, proposed name and filters are recorded before answering.
    // invokeMethod with QueuedConnection posts the accept or reject to the event loop instead of
    // calling it inside this callback.
    WhenModal<QFileDialog>([seen, answer](QFileDialog* dialog) {
        seen->title = dialog->windowTitle();
        seen->directory = dialog->directory().absolutePath();
        // The proposed name is read from the dialog's child line edit named fileNameEdit, and a
        // non-empty answer is typed into that same edit.
        seen->name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        seen->filters = dialog->nameFilters();
        // An empty answer stands for the user cancelling.
        if (answer.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(answer);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

// The start folder is the protocol's last folder, else the input folder, with a separator
// put between it and the proposed name; the chosen folder is remembered and the file holds
// the protocol.
TEST_F(BrowseTextDlgTest, SaveProposesTheLastFolderAndRemembersTheChosenOne)
{
    const QString protocolDir = makeFolder("last protocol");
    const QString inputDir = makeFolder("input");
    const QString outDir = makeFolder("out");
    // Each row sets both remembered folders and gives the folder the file dialog must open in.
    // With neither folder set, the dialog gets only the bare name "protocol.txt" and opens in the
    // current directory.
    const struct {
        const char* name;
        QString lastProtocolDir;
        QString lastInputDir;
        QString directory;
    } cases[] = {
        {"protocol folder first", protocolDir + '/', inputDir + '/', protocolDir},
        {"protocol folder without separator", protocolDir, inputDir, protocolDir},
        {"input folder without separator", QString(), inputDir, inputDir},
        {"neither: the bare name", QString(), QString(), QDir::currentPath()},
    };
    protocol.addMessage(QStringLiteral("Saved."));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::instance()->lastProtocolDir = c.lastProtocolDir;
        AppSettings::instance()->lastInputDir = c.lastInputDir;
        BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
        dialog.show();
        SaveDialog seen;
        // A new file name for each row, saved1.txt to saved4.txt, so each Read sees only that
        // row's save.
        const QString chosen = outDir + QStringLiteral("/saved%1.txt").arg(++n);
        AnswerSaveDialog(&seen, chosen);
        button(dialog, "btSave")->click();

        EXPECT_EQ(seen.title, "Select protocol file");
        EXPECT_EQ(seen.directory, c.directory);
        EXPECT_EQ(seen.name, "protocol.txt");
        EXPECT_EQ(seen.filters, (QStringList{"Text files (*.txt)", "All files (*.*)"}));
        // Whatever folder was proposed, the chosen file's folder is stored with a trailing '/',
        // and the input folder setting is left as the row set it.
        EXPECT_EQ(AppSettings::instance()->lastProtocolDir, outDir + '/');
        EXPECT_EQ(AppSettings::instance()->lastInputDir, c.lastInputDir);
        EXPECT_EQ(Read(chosen), ProtocolText(protocol));
        // A successful save leaves the viewer open.
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST_F(BrowseTextDlgTest, EmptyProtocolShowsNothingAndSavesAnEmptyFile)
{
    BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
    // An empty protocol shows an empty text, and the save still creates the file with zero bytes.
    EXPECT_EQ(text(dialog)->toPlainText(), QString());
    SaveDialog seen;
    AnswerSaveDialog(&seen, path("empty.txt"));
    button(dialog, "btSave")->click();
    EXPECT_TRUE(QFileInfo(path("empty.txt")).isFile());
    EXPECT_EQ(Read(path("empty.txt")), QByteArray());
}

TEST_F(BrowseTextDlgTest, CancelledSaveChangesNothing)
{
    const QString before = makeFolder("before") + '/';
    AppSettings::instance()->lastProtocolDir = before;
    protocol.addMessage(QStringLiteral("Kept."));
    BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
    SaveDialog seen;
    AnswerSaveDialog(&seen, QString());
    button(dialog, "btSave")->click();
    // The file dialog reports its directory without the trailing separator that the setting holds,
    // so one '/' is appended for the comparison.
    EXPECT_EQ(seen.directory + '/', before);
    EXPECT_EQ(AppSettings::instance()->lastProtocolDir, before);
    // Cancelling writes no file, neither into the proposed folder nor beside it in the temporary
    // folder.
    EXPECT_EQ(Entries(before), QStringList());
    EXPECT_EQ(Entries(folder.path()), QStringList{"before"});
}

// Every message box the save brings up: the question whether to replace a file is answered
// Yes; the others are recorded and closed with OK.
struct Boxes {
    QStringList titles;
    QStringList texts;
    QList<QMessageBox::StandardButtons> buttons;
    QList<QMessageBox::Icon> icons;
};

void AnswerBox(Boxes* boxes)
{
    WhenModal<QMessageBox>([boxes](QMessageBox* box) {
        // The replace question is recognised by its text and confirmed without being recorded, so
        // only the other boxes reach the lists.
        if (box->text().contains(QLatin1String("already exists"))) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        boxes->titles << box->windowTitle();
        boxes->texts << box->text();
        boxes->buttons << box->standardButtons();
        boxes->icons << box->icon();
        box->button(QMessageBox::Ok)->click();
    });
}

// A write that fails still remembers the chosen folder; the warning says so, the dialog stays
// open, an old file keeps its text and nothing partial is left.
TEST_F(BrowseTextDlgTest, FailedSaveWarnsAndStillRemembersTheFolder)
{
    // 50 lines of 100 characters, plus what addMessage adds to each, exceed the 1024-byte file
    // size limit set below, so the capped write must fail part way.
    for (int i = 0; i < 50; ++i)
        protocol.addMessage(QString(100, QLatin1Char('m')));
    const QByteArray old("old protocol\n");
    const QString full = makeFolder("full");
    {
        QFile file(full + "/protocol.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The existing file makes the replace question appear in the capped case, and lets the end
        // of the test check that a failed write keeps its old text.
        ASSERT_EQ(file.write(old), old.size());
    }
    // The missing folder fails before anything is written, so only the warning appears. The full
    // disk is reached only after the replace question is answered, so that case needs two answers.
    const struct {
        const char* name;
        QString file;
        QString folder;
        int answers; // the replace question and the warning
        bool capped;
    } cases[] = {
        {"missing folder", path("missing/protocol.txt"), path("missing"), 1, false},
        {"disk full over an old file", full + "/protocol.txt", full, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::instance()->lastProtocolDir = QString();
        BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
        dialog.show();
        SaveDialog seen;
        AnswerSaveDialog(&seen, c.file);
        Boxes boxes;
        // One queued answer per expected message box; each box uses up one answer.
        for (int a = 0; a < c.answers; ++a)
            AnswerBox(&boxes);
        {
            // The limit exists only around the click, so the checks and the later reads of the
            // file are not capped.
            std::unique_ptr<quiltest::FileSizeLimit> limit;
            if (c.capped) {
                limit = std::make_unique<quiltest::FileSizeLimit>(1024);
                ASSERT_TRUE(limit->active());
            }
            button(dialog, "btSave")->click();
        }
        EXPECT_EQ(boxes.titles, QStringList{"Error"});
        EXPECT_EQ(boxes.texts, QStringList{"Protocol has not been saved!"});
        EXPECT_EQ(boxes.buttons, QList<QMessageBox::StandardButtons>{QMessageBox::Ok});
        EXPECT_EQ(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
        // The chosen folder is stored with a trailing '/' even though nothing was saved.
        EXPECT_EQ(AppSettings::instance()->lastProtocolDir, c.folder + '/');
        EXPECT_TRUE(dialog.isVisible());
        ExpectNoPendingAnswers();
    }
    // The failed save must not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
    EXPECT_EQ(Read(full + "/protocol.txt"), old);
    // No temporary or partial file is left beside the old one.
    EXPECT_EQ(Entries(full), QStringList{"protocol.txt"});
}

// Each show scales the window by the DPI factor and centres it on the parent, cutting the
// corner's coordinates (the offscreen screen keeps windows at non-negative ones). Runs at the
// offscreen screen's 100 DPI and, through QT_FONT_DPI, at 96 and 144.
TEST_F(BrowseTextDlgTest, DpiScaledAndCentredOnTheParent)
{
    // Only the rows of the DPI this run uses are checked. The size is 400 x 415 times dpi / 96,
    // cut to whole pixels. The corner is the parent's centre minus half that size, cut likewise.
    const struct {
        int dpi;
        QRect parent;
        QRect window;
    } cases[] = {
        // 400 x 415; (100 + 332.5 - 200, 50 + 331 - 207.5)
        {96, QRect(100, 50, 665, 662), QRect(232, 173, 400, 415)},
        // (300 + 50.5 - 200, 400 + 0.5 - 207.5): a window larger than its parent
        {96, QRect(300, 400, 101, 1), QRect(150, 193, 400, 415)},
        // 416.67 x 432.29; (100 + 332.5 - 208, 50 + 331 - 216)
        {100, QRect(100, 50, 665, 662), QRect(224, 165, 416, 432)},
        // (300 + 50.5 - 208, 400 + 0.5 - 216)
        {100, QRect(300, 400, 101, 1), QRect(142, 184, 416, 432)},
        // 600 x 622.5; (100 + 332.5 - 300, 50 + 331 - 311)
        {144, QRect(100, 50, 665, 662), QRect(132, 70, 600, 622)},
        // (300 + 50.5 - 300, 400 + 0.5 - 311)
        {144, QRect(300, 400, 101, 1), QRect(50, 89, 600, 622)},
    };
    // The DPI comes from the environment the test started in, so one run checks only the rows for
    // that DPI.
    const int dpi = QApplication::desktop()->logicalDpiY();
    // The rows assume the helper's scale factor is the logical DPI divided by 96.
    ASSERT_EQ(zv::CxGuiHelper::dpiScaleFactor(), dpi / 96.0);
    int ran = 0;
    for (const auto& c : cases) {
        if (c.dpi != dpi)
            continue;
        ++ran;
        // The parent's x tells apart the two rows of one DPI in failure output.
        SCOPED_TRACE(c.parent.x());
        parent.setGeometry(c.parent);
        BrowseTextDlg dialog(QStringLiteral("Protocol"), &protocol, &parent);
        dialog.show();
        EXPECT_EQ(dialog.geometry(), c.window);
        const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
        if (!shots.isEmpty() && ran == 1)
            dialog.grab().save(
                QDir(shots).filePath(QStringLiteral("browsetext-dpi%1.png").arg(dpi)));
    }
    // A DPI with no rows would otherwise pass without checking anything.
    if (ran == 0)
        GTEST_SKIP() << "no case for " << dpi << " DPI";
}

} // namespace
