/*
 * Tests the options dialog: its language list, the stored locale and the one restart notice,
 * checks on the logarithm base, the test plug-in's page as a second tab, running modally, window
 * sizing and translation contexts; it also tests the generated form on its own. A global
 * environment starts the engine once so that the plug-in is loaded. OptionsDlgTest saves and
 * resets the settings and the plug-in's properties before each test and restores the settings
 * afterwards. A translation compiled once per suite is copied under chosen locale names to give
 * the manager its locales. MessageBoxes answers and records every notice.
 */
#include "maindlgtest.h"

#include "hemtrel/appsettings.h"
#include "hemtrel/optionsdlg.h"
#include "ui_optionsdlg.h"

#include "hm_api/engine/plugins/hmplugin.h"
#include "hm_api/engine/plugins/pluginloader.h"
#include "hm_api/engine/plugins/startup.h"
#include "testsupport/markingtranslator.h"
#include "zvgui/services/localizationmanager.h"

#include <QComboBox>
#include <QDesktopWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTranslator>

#include <vector>

namespace {

using hm::gui::AppSettings;
using hm::gui::OptionsDlg;
using namespace hemtreltest;

// TestPlugin finds the plug-in by this name, and the plug-in page's tab is expected to carry the
// same text.
const QString kPluginName = QStringLiteral("Page Test Plugin");
// The notice is expected in this English form, because the chosen translation is not installed
// while the program runs.
const QString kRestartText =
    QStringLiteral("The new language will take an effect after the application restart.");

// The engine starts once per process, as in the program, and loads the test plug-in that lies
// beside this program.
class EngineEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { hm::Init(nullptr); }
    void TearDown() override { hm::Finish(); }
};
// gtest takes ownership of the environment and runs SetUp before the first test and TearDown after
// the last one.
[[maybe_unused]] const ::testing::Environment* const g_engine =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

QObject* TestPlugin()
{
    // Null entries are skipped, and a plug-in that is not a QObject yields null from the cast;
    // SetUp asserts that the result is not null.
    for (hm::CxHMPlugin* plugin : hm::LoadedPlugins())
        if (plugin && plugin->name() == kPluginName)
            return dynamic_cast<QObject*>(plugin);
    return nullptr;
}

// Relies on SetUp having found the plug-in; an unset property reads as 0.
int PluginCount(const char* name) { return TestPlugin()->property(name).toInt(); }

// Every message box that opens while it lives: its title, text and icon, answered with OK.
class MessageBoxes : public QObject
{
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    MessageBoxes()
    {
        // Polls only while a modal loop runs, that is while a box may be open.
        connect(&timer, &QTimer::timeout, this, [this] {
            // Only a visible QMessageBox is answered; other modal dialogs are left open.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            // Clicking OK ends the box's exec loop and returns control to the code that opened it.
            box->button(QMessageBox::Ok)->click();
        });
        // A zero interval fires on every pass of any running event loop, including the nested loop
        // of a modal box.
        timer.start(0);
    }

    // Recorded in the order the boxes appeared.
    std::vector<Box> boxes;

private:
    // A member timer stops when the object is destroyed, so boxes that open later are not
    // answered.
    QTimer timer;
};

// A translation of two texts of the dialog into Czech, copied into folders under any locale's
// name: the manager takes the locale from the file name.
class TranslationFile
{
public:
    TranslationFile()
    {
        // The context name matches the one the dialog's texts are translated in.
        const QString ts = dir.filePath(QStringLiteral("hemtrel.ts"));
        QFile file(ts);
        if (!file.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write " << qPrintable(ts);
            return;
        }
        file.write(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                           "<TS version=\"2.1\" language=\"cs_CZ\">\n<context>\n"
                           "<name>hm::gui::OptionsDlg</name>\n"
                           "<message><source>Information</source>"
                           "<translation>Informace</translation></message>\n"
                           "<message><source>%1</source>"
                           "<translation>Nový jazyk se projeví po restartu aplikace.</translation>"
                           "</message>\n</context>\n</TS>\n")
                .arg(kRestartText)
                .toUtf8());
        file.close();
        qm = dir.filePath(QStringLiteral("hemtrel.qm"));
        QProcess lrelease;
        // LRELEASE is a build-time macro naming the lrelease program.
        lrelease.start(QStringLiteral(LRELEASE),
                       {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), qm});
        // It waits up to 60 seconds. A failure is only reported, so later copies in folder() fail
        // their own checks.
        if (!lrelease.waitForFinished(60000) || lrelease.exitCode() != 0 || !QFileInfo(qm).isFile())
            ADD_FAILURE() << "lrelease failed: " << lrelease.readAllStandardError().constData();
    }

    // A new folder holding the translation as "hemtrel-<locale>.qm" for each locale.
    QString folder(const QStringList& locales)
    {
        // Each call gets a new folder (app1, app2, ...), so a load never sees files from an
        // earlier call.
        const QString path = dir.filePath(QStringLiteral("app%1").arg(++folders));
        EXPECT_TRUE(QDir().mkpath(path));
        for (const QString& locale : locales)
            EXPECT_TRUE(QFile::copy(qm, path + QStringLiteral("/hemtrel-%1.qm").arg(locale)));
        return path;
    }

private:
    // The temporary directory and everything in it are removed when the suite deletes this object.
    QTemporaryDir dir;
    QString qm;
    int folders = 0;
};

// The dialog with its controls, found by their object names.
struct Dialog {
    // dlg is declared first, so it is built before the initializers that search it; any control
    // not found stays null, which complete() reports.
    explicit Dialog(zv::CxLocalizationManager* translations)
        : dlg(translations, nullptr),
          language(dlg.findChild<QComboBox*>(QStringLiteral("comboLanguage"))),
          logBase(dlg.findChild<QDoubleSpinBox*>(QStringLiteral("spinLogBase"))),
          ok(dlg.findChild<QPushButton*>(QStringLiteral("btOk"))),
          cancel(dlg.findChild<QPushButton*>(QStringLiteral("btCancel"))),
          tabs(dlg.findChild<QTabWidget*>(QStringLiteral("tabWidget")))
    {}
    bool complete() const { return language && logBase && ok && cancel && tabs; }
    bool logBaseRefused() const
    {
        // Refused means OK is disabled and the field's text is red.
        return !ok->isEnabled() && logBase->styleSheet() == QLatin1String("color: red");
    }
    // Accepted means OK is enabled and the style sheet is cleared.
    bool logBaseAccepted() const { return ok->isEnabled() && logBase->styleSheet().isEmpty(); }

    OptionsDlg dlg;
    QComboBox* language;
    QDoubleSpinBox* logBase;
    QPushButton* ok;
    QPushButton* cancel;
    QTabWidget* tabs;
};

// The settings record and the test plug-in are set to known values, and the translation
// manager offers cs_CZ and de_DE; all of it is put back afterwards.
class OptionsDlgTest : public ::testing::Test
{
protected:
    // Built once per suite because lrelease runs as an external process.
    static void SetUpTestSuite() { translation = new TranslationFile; }
    static void TearDownTestSuite()
    {
        delete translation;
        translation = nullptr;
    }

    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
        // A copy of the whole settings record, written back in TearDown.
        saved = *AppSettings::instance();
        settings()->localeName = QStringLiteral("en_US");
        settings()->logarithmBase = 2.0;

        plugin = TestPlugin();
        ASSERT_NE(plugin, nullptr) << "the test plug-in did not load";
        // Resets the properties the test plug-in reads and its counters to unset, which
        // PluginCount reads as 0.
        for (const char* name : {"offerPage", "makePage", "pageMinimumSize", "created", "applied",
                                 "appliedPage", "appliedValue"})
            plugin->setProperty(name, QVariant());

        // By default the manager offers cs_CZ and de_DE, so the language list is English, Czech,
        // German.
        useLocales({QStringLiteral("cs_CZ"), QStringLiteral("de_DE")});
    }

    void TearDown() override
    {
        *AppSettings::instance() = saved;
        // The translators are freed before the manager is replaced.
        forgetTranslators();
        ExpectNoPendingAnswers();
    }

    static AppSettings* settings() { return AppSettings::instance(); }

    // A new manager loaded from a folder of translations for those locales.
    void useLocales(const QStringList& locales)
    {
        forgetTranslators();
        // A fresh manager, so locales from an earlier load do not add up.
        manager = zv::CxLocalizationManager();
        // load may fail on an empty folder, which is accepted only when no locales were asked for;
        // the manager must report exactly the locales given, in the same order.
        EXPECT_TRUE(manager.load(translation->folder(locales)) || locales.isEmpty());
        EXPECT_EQ(manager.localeNames(), locales);
    }

    // The manager never deletes its translators; the test does.
    void forgetTranslators()
    {
        // The set holds each translator once even when several locales share it, so none is
        // deleted twice.
        QSet<QTranslator*> made;
        for (const QString& locale : manager.localeNames())
            for (QTranslator* t : manager.translators(locale))
                made.insert(t);
        qDeleteAll(made);
        // Replaced so that the manager keeps no pointers to deleted translators.
        manager = zv::CxLocalizationManager();
    }

    static TranslationFile* translation;
    AppSettings saved;
    QObject* plugin = nullptr;
    zv::CxLocalizationManager manager;
};
TranslationFile* OptionsDlgTest::translation = nullptr;

using Entry = QPair<QString, QString>; // shown text, locale name

// Each item's text and its data, the locale name, in list order.
QList<Entry> LanguageEntries(const QComboBox* combo)
{
    QList<Entry> out;
    for (int i = 0; i < combo->count(); ++i)
        out.append({combo->itemText(i), combo->itemData(i).toString()});
    return out;
}

const Entry kEnglish{QStringLiteral("American English"), QStringLiteral("en_US")};
const Entry kCzech{QStringLiteral("Čeština"), QStringLiteral("cs_CZ")};
const Entry kGerman{QStringLiteral("Deutsch"), QStringLiteral("de_DE")};
const Entry kFrench{QStringLiteral("français"), QStringLiteral("fr_FR")};

// Untranslated English comes first; when English has a translation of its own it stays where the
// manager lists it.
TEST_F(OptionsDlgTest, LanguagesOfferEnglishAndEveryTranslatedLocaleByItsOwnName)
{
    const struct {
        QStringList locales;
        QList<Entry> expected;
    } cases[] = {
        {{"cs_CZ", "de_DE"}, {kEnglish, kCzech, kGerman}},
        {{}, {kEnglish}},
        // English with a translation of its own keeps its place among the others.
        {{"cs_CZ", "en_US", "fr_FR"}, {kCzech, kEnglish, kFrench}},
        {{"de_DE", "fr_FR"}, {kEnglish, kGerman, kFrench}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locales.join(QLatin1Char(',')).toStdString());
        useLocales(c.locales);
        Dialog d(&manager);
        ASSERT_TRUE(d.complete());
        EXPECT_EQ(LanguageEntries(d.language), c.expected);
    }
}

// Whatever the stored locale, OK without touching the list keeps it and says nothing.
TEST_F(OptionsDlgTest, StoredLocaleIsSelectedOrElseTheFirstAndOkKeepsIt)
{
    const struct {
        const char* stored;
        int selected;
    } cases[] = {{"de_DE", 2}, {"cs_CZ", 1}, {"en_US", 0}, {"fr_FR", 0}, {"", 0}, {"cs", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        settings()->localeName = QString::fromUtf8(c.stored);
        MessageBoxes boxes;
        Dialog d(&manager);
        ASSERT_TRUE(d.complete());
        EXPECT_EQ(d.language->currentIndex(), c.selected);
        d.ok->click();
        EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
        EXPECT_EQ(settings()->localeName, QString::fromUtf8(c.stored));
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

TEST_F(OptionsDlgTest, AnotherLanguageIsStoredWithOneRestartNotice)
{
    const struct {
        const char* stored;
        // The picks are applied one after another, and only the last one counts.
        std::vector<int> choices; // the indices the user picks, in turn
        const char* expected;     // the stored locale after OK
        bool notice;
    } cases[] = {
        {"en_US", {1}, "cs_CZ", true},
        {"fr_FR", {2}, "de_DE", true},
        {"de_DE", {0}, "en_US", true},
        {"cs_CZ", {2, 0}, "en_US", true},
        // Back to the first choice is no change.
        {"cs_CZ", {2, 1}, "cs_CZ", false},
        // An unknown locale shows English already: picking it changes nothing.
        {"fr_FR", {0}, "fr_FR", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " to " << c.expected);
        settings()->localeName = QString::fromUtf8(c.stored);
        MessageBoxes boxes;
        Dialog d(&manager);
        ASSERT_TRUE(d.complete());
        // Kept to show later that the dialog does not translate itself while it is open.
        const QString label = d.dlg.findChild<QLabel*>(QStringLiteral("label"))->text();
        for (int index : c.choices)
            d.language->setCurrentIndex(index);
        // Changing the selection alone does not store anything.
        EXPECT_EQ(settings()->localeName, QString::fromUtf8(c.stored)) << "stored before OK";
        d.ok->click();
        EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
        EXPECT_EQ(settings()->localeName, QString::fromUtf8(c.expected));
        // Asserted so that boxes[0] below exists whenever a notice is expected.
        ASSERT_EQ(boxes.boxes.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            // In English: the chosen translation is not installed into the running program.
            EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Information"));
            EXPECT_EQ(boxes.boxes[0].text, kRestartText);
            EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Information);
        }
        // The label text is unchanged after OK: the language is not applied while the program
        // runs.
        EXPECT_EQ(d.dlg.findChild<QLabel*>(QStringLiteral("label"))->text(), label);
    }
}

TEST_F(OptionsDlgTest, LogBaseMustBePositiveAndNotOne)
{
    const struct {
        double entered;
        // The field holds values between 0 and 1e9 to six decimals: -3 becomes 0, 2e9 becomes 1e9,
        // and 0.0000004 and 1.0000004 round to 0 and 1, which are refused.
        double shown; // after the field's range and six decimals
        bool valid;
    } cases[] = {
        {2.5, 2.5, true},        {1.0, 1.0, false},       {0.0, 0.0, false},
        {-3.0, 0.0, false},      {0.5, 0.5, true},        {0.000001, 0.000001, true},
        {0.0000004, 0.0, false}, {1.0000004, 1.0, false}, {1.000001, 1.000001, true},
        {10.0, 10.0, true},      {2e9, 1e9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entered);
        Dialog d(&manager);
        ASSERT_TRUE(d.complete());
        // Each case starts from a new dialog showing the stored base of 2.
        ASSERT_TRUE(d.logBaseAccepted()) << "the stored base 2";
        d.logBase->setValue(c.entered);
        EXPECT_EQ(d.logBase->value(), c.shown);
        EXPECT_EQ(d.logBaseAccepted(), c.valid);
        EXPECT_EQ(d.logBaseRefused(), !c.valid);
        // A valid value afterwards clears the mark again.
        d.logBase->setValue(3.0);
        EXPECT_TRUE(d.logBaseAccepted());
    }
}

// The field checks the stored base too, including one that equals the form's initial value.
TEST_F(OptionsDlgTest, StoredLogBaseIsShownAndChecked)
{
    const struct {
        double stored;
        double shown;
        bool valid;
    } cases[] = {
        {2.0, 2.0, true},  {10.0, 10.0, true}, {2.718282, 2.718282, true},
        {1.0, 1.0, false}, {0.0, 0.0, false},  {-2.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        settings()->logarithmBase = c.stored;
        Dialog d(&manager);
        ASSERT_TRUE(d.complete());
        EXPECT_EQ(d.logBase->value(), c.shown);
        EXPECT_EQ(d.logBaseAccepted(), c.valid);
        EXPECT_EQ(d.logBaseRefused(), !c.valid);
    }
}

TEST_F(OptionsDlgTest, LogBaseIsStoredOnOkOnly)
{
    Dialog d(&manager);
    ASSERT_TRUE(d.complete());
    d.logBase->setValue(2.5);
    // Editing the field does not store the value before OK.
    EXPECT_EQ(settings()->logarithmBase, 2.0);
    d.ok->click();
    EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
    EXPECT_EQ(settings()->logarithmBase, 2.5);

    // A refused base cannot be confirmed: OK does nothing.
    Dialog refused(&manager);
    refused.logBase->setValue(1.0);
    refused.ok->click();
    EXPECT_EQ(settings()->logarithmBase, 2.5);
    EXPECT_EQ(PluginCount("applied"), 1) << "only the first dialog's page";
}

TEST_F(OptionsDlgTest, CancelStoresNothingAndAppliesNoPage)
{
    settings()->localeName = QStringLiteral("de_DE");
    MessageBoxes boxes;
    Dialog d(&manager);
    ASSERT_TRUE(d.complete());
    d.language->setCurrentIndex(1);
    d.logBase->setValue(10.0);
    // Two tabs must exist before widget(1) is used as the plug-in page.
    ASSERT_EQ(d.tabs->count(), 2);
    d.tabs->widget(1)->findChild<QSpinBox*>(QStringLiteral("pageValue"))->setValue(7);
    d.cancel->click();
    EXPECT_EQ(d.dlg.result(), QDialog::Rejected);
    EXPECT_EQ(settings()->localeName, QStringLiteral("de_DE"));
    EXPECT_EQ(settings()->logarithmBase, 2.0);
    // Cancel leaves the plug-in page unapplied even after its value was edited.
    EXPECT_EQ(PluginCount("applied"), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OptionsDlgTest, PluginPageIsASecondTabAppliedOnOk)
{
    Dialog d(&manager);
    ASSERT_TRUE(d.complete());
    ASSERT_EQ(d.tabs->count(), 2);
    EXPECT_EQ(d.tabs->tabText(0), QStringLiteral("Application"));
    // "tab" is the form's own first page, so the form comes first and the plug-in page comes after
    // it.
    EXPECT_EQ(d.tabs->widget(0)->objectName(), QStringLiteral("tab"));
    EXPECT_EQ(d.tabs->tabText(1), kPluginName);
    EXPECT_EQ(d.tabs->currentIndex(), 0);
    // One page was created for this dialog.
    EXPECT_EQ(PluginCount("created"), 1);

    QWidget* page = d.tabs->widget(1);
    auto* value = page->findChild<QSpinBox*>(QStringLiteral("pageValue"));
    ASSERT_NE(value, nullptr) << "not the plug-in's page";
    value->setValue(42);
    EXPECT_EQ(PluginCount("applied"), 0);
    d.ok->click();
    EXPECT_EQ(PluginCount("applied"), 1);
    // The plug-in records the page it applied as an integer address, so the exact page shown must
    // be the one applied.
    EXPECT_EQ(plugin->property("appliedPage").value<quintptr>(), quintptr(page));
    EXPECT_EQ(PluginCount("appliedValue"), 42);
}

TEST_F(OptionsDlgTest, PluginWithoutAPageGetsNoTab)
{
    const struct {
        bool offer;
        bool make;
        int created;
    } cases[] = {{false, true, 0}, {true, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offer " << c.offer << ", make " << c.make);
        plugin->setProperty("offerPage", c.offer);
        plugin->setProperty("makePage", c.make);
        // Cleared for each case, because SetUp runs only once per test.
        plugin->setProperty("created", QVariant());
        Dialog d(&manager);
        ASSERT_TRUE(d.complete());
        EXPECT_EQ(d.tabs->count(), 1);
        EXPECT_EQ(PluginCount("created"), c.created);
        d.ok->click();
        EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
        EXPECT_EQ(PluginCount("applied"), 0);
    }
}

// Each opening makes its own page, and the page goes with its dialog.
TEST_F(OptionsDlgTest, PagesLiveAsLongAsTheirDialog)
{
    QPointer<QWidget> first;
    {
        Dialog d(&manager);
        ASSERT_TRUE(d.complete());
        first = d.tabs->widget(1);
        ASSERT_FALSE(first.isNull());
    }
    // The QPointer goes null once the page is deleted with its dialog.
    EXPECT_TRUE(first.isNull());
    Dialog d(&manager);
    // The counter covers both dialogs: one page for each opening.
    EXPECT_EQ(PluginCount("created"), 2);
    d.ok->click();
    EXPECT_EQ(plugin->property("appliedPage").value<quintptr>(), quintptr(d.tabs->widget(1)));
}

TEST_F(OptionsDlgTest, RunsModallyOnTheStack)
{
    const struct {
        const char* button;
        int result;
        double stored;
    } cases[] = {{"btOk", QDialog::Accepted, 2.5}, {"btCancel", QDialog::Rejected, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        settings()->logarithmBase = 2.0;
        OptionsDlg dlg(&manager, nullptr);
        const QString button = QString::fromUtf8(c.button);
        // exec blocks, so the edit and the click must run from inside its modal loop, once the
        // dialog is shown.
        WhenModal<OptionsDlg>([button](OptionsDlg* shown) {
            shown->findChild<QDoubleSpinBox*>(QStringLiteral("spinLogBase"))->setValue(2.5);
            shown->findChild<QPushButton*>(button)->click();
        });
        // exec returns Accepted for OK and Rejected for Cancel.
        EXPECT_EQ(dlg.exec(), c.result);
        EXPECT_EQ(settings()->logarithmBase, c.stored);
    }
}

// Fitted to its contents, at least 250 x 150 logical pixels, and fixed. A large plug-in page
// makes the window larger; a tiny font leaves contents smaller than the least size.
TEST_F(OptionsDlgTest, WindowIsFittedAtLeastItsMinimumAndFixed)
{
    // Logical DPI relative to 96; at 144 DPI the scale is 1.5 and the least size is 375 x 225.
    const double scale = QApplication::desktop()->logicalDpiY() / 96.0;
    const QSize least(int(250 * scale), int(150 * scale));
    const struct {
        bool page;
        QSize pageMinimum;
        int fontPixels; // 0: the application's font
    } cases[] = {
        {false, {}, 0}, {true, {}, 0}, {true, {600, 400}, 0}, {false, {}, 2}, {true, {}, 2}};
    const QFont font = QApplication::font();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "page " << c.page << " of at least " << c.pageMinimum.width() << "x"
                     << c.pageMinimum.height() << ", font " << c.fontPixels);
        plugin->setProperty("offerPage", c.page);
        plugin->setProperty("pageMinimumSize",
                            c.pageMinimum.isValid() ? c.pageMinimum : QVariant());
        if (c.fontPixels > 0) {
            QFont tiny = font;
            tiny.setPixelSize(c.fontPixels);
            // The font is set before the dialog is built so that its layout uses it.
            QApplication::setFont(tiny);
        }
        Dialog d(&manager);
        const QSize size = d.dlg.size();
        const QSize hint = d.dlg.sizeHint();
        // Restored right after measuring and before any ASSERT can return early, so no later test
        // inherits the tiny font.
        QApplication::setFont(font);
        ASSERT_TRUE(d.complete());
        // Equal minimum and maximum sizes make the window fixed.
        EXPECT_EQ(d.dlg.minimumSize(), size);
        EXPECT_EQ(d.dlg.maximumSize(), size);
        // The size is the hint grown to the least size in each direction: a hint of 200 x 300 with
        // a least size of 250 x 150 gives 250 x 300.
        EXPECT_EQ(size, hint.expandedTo(least));
        if (c.fontPixels > 0) {
            EXPECT_LT(hint.width(), least.width()) << "the contents fit in less";
        }
        if (c.pageMinimum.isValid()) {
            EXPECT_GT(size.width(), c.pageMinimum.width());
            EXPECT_GT(size.height(), c.pageMinimum.height());
        }
        // The title-bar help button is removed.
        EXPECT_FALSE(d.dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    }
}

TEST_F(OptionsDlgTest, NoticeTextsPassThroughTheDialogsContext)
{
    // The expected texts below show that texts translated in this context come back wrapped in
    // angle brackets.
    quiltest::MarkingTranslator marking("hm::gui::OptionsDlg");
    QCoreApplication::installTranslator(&marking);
    MessageBoxes boxes;
    {
        Dialog d(&manager);
        ASSERT_TRUE(d.complete());
        d.language->setCurrentIndex(2);
        d.ok->click();
    }
    QCoreApplication::removeTranslator(&marking);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("<Information>"));
    // The whole restart text goes through translation as one message.
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("<%1>").arg(kRestartText));
}

// The form alone: names, kinds, texts and settings of its widgets, and where they sit.
struct Form {
    // setupUi on a plain QDialog gives the form without any of OptionsDlg's logic.
    Form() { ui.setupUi(&dialog); }
    QDialog dialog;
    Ui::OptionsDlg ui;
};

TEST(OptionsForm, WidgetsTakeTheirNamesTextsAndSettings)
{
    const Form form;
    const QDialog& dlg = form.dialog;
    EXPECT_EQ(dlg.objectName(), QStringLiteral("OptionsDlg"));
    EXPECT_EQ(dlg.size(), QSize(386, 266));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dlg.locale(), QLocale(QLocale::English, QLocale::UnitedStates));

    const struct {
        const char* name;
        const char* kind;
        const char* text;
    } widgets[] = {
        {"tabWidget", "QTabWidget", ""},     {"tab", "QWidget", ""},
        {"label", "QLabel", "Language:"},    {"comboLanguage", "QComboBox", ""},
        {"label_2", "QLabel", "Log. base:"}, {"spinLogBase", "QDoubleSpinBox", ""},
        {"btOk", "QPushButton", "Ok"},       {"btCancel", "QPushButton", "Cancel"},
    };
    for (const auto& w : widgets) {
        SCOPED_TRACE(w.name);
        const auto* widget = dlg.findChild<QWidget*>(QString::fromUtf8(w.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), w.kind);
        QString text;
        // Text is read only from labels and buttons; other kinds are expected to have none.
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        if (const auto* button = qobject_cast<const QPushButton*>(widget))
            text = button->text();
        EXPECT_EQ(text, QString::fromUtf8(w.text));
    }

    EXPECT_EQ(form.ui.tabWidget->count(), 1);
    EXPECT_EQ(form.ui.tabWidget->currentIndex(), 0);
    EXPECT_EQ(form.ui.tabWidget->tabText(0), QStringLiteral("Application"));
    EXPECT_EQ(form.ui.comboLanguage->count(), 0);
    const QDoubleSpinBox* spin = form.ui.spinLogBase;
    EXPECT_EQ(spin->decimals(), 6);
    EXPECT_EQ(spin->minimum(), 0.0);
    EXPECT_EQ(spin->maximum(), 1000000000.0);
    // The form starts at 1.0, a base that is refused, so OptionsDlg must replace it with the
    // stored value.
    EXPECT_EQ(spin->value(), 1.0);
}

TEST(OptionsForm, EveryTextPassesThroughTheFormsContext)
{
    // The form's texts are translated in the context "OptionsDlg", not the dialog class's context.
    quiltest::MarkingTranslator marking("OptionsDlg");
    QCoreApplication::installTranslator(&marking);
    const Form form;
    QCoreApplication::removeTranslator(&marking);
    EXPECT_EQ(form.dialog.windowTitle(), QStringLiteral("<Settings>"));
    EXPECT_EQ(form.ui.tabWidget->tabText(0), QStringLiteral("<Application>"));
    EXPECT_EQ(form.ui.label->text(), QStringLiteral("<Language:>"));
    EXPECT_EQ(form.ui.label_2->text(), QStringLiteral("<Log. base:>"));
    EXPECT_EQ(form.ui.btOk->text(), QStringLiteral("<Ok>"));
    EXPECT_EQ(form.ui.btCancel->text(), QStringLiteral("<Cancel>"));
}

// The two pairs sit in a form layout held at the top left of the first page; the buttons sit
// at the bottom right, after an expanding spacer.
TEST(OptionsForm, LayoutHoldsThePairsTopLeftAndTheButtonsBottomRight)
{
    const Form form;
    // True only for a spacer that expands in the given direction; null items and non-spacers give
    // false.
    const auto expanding = [](QLayoutItem* item, Qt::Orientation o) {
        const QSpacerItem* spacer = item ? item->spacerItem() : nullptr;
        if (!spacer)
            return false;
        const QSizePolicy policy = spacer->sizePolicy();
        return (o == Qt::Horizontal ? policy.horizontalPolicy() : policy.verticalPolicy()) ==
               QSizePolicy::Expanding;
    };

    auto* grid = qobject_cast<QGridLayout*>(form.ui.tab->layout());
    ASSERT_NE(grid, nullptr);
    auto* pairs = qobject_cast<QFormLayout*>(grid->itemAtPosition(0, 0)->layout());
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs->itemAt(0, QFormLayout::LabelRole)->widget(), form.ui.label);
    EXPECT_EQ(pairs->itemAt(0, QFormLayout::FieldRole)->widget(), form.ui.comboLanguage);
    EXPECT_EQ(pairs->itemAt(1, QFormLayout::LabelRole)->widget(), form.ui.label_2);
    EXPECT_EQ(pairs->itemAt(1, QFormLayout::FieldRole)->widget(), form.ui.spinLogBase);
    // The expanding spacer to the right pushes the pairs left, and the one below pushes them up.
    EXPECT_TRUE(expanding(grid->itemAtPosition(0, 1), Qt::Horizontal));
    EXPECT_TRUE(expanding(grid->itemAtPosition(1, 0), Qt::Vertical));

    QLayout* top = form.dialog.layout();
    ASSERT_NE(top, nullptr);
    // The top layout holds only the tab widget and then the button row.
    ASSERT_EQ(top->count(), 2);
    EXPECT_EQ(top->itemAt(0)->widget(), form.ui.tabWidget);
    auto* buttons = qobject_cast<QHBoxLayout*>(top->itemAt(1)->layout());
    ASSERT_NE(buttons, nullptr);
    ASSERT_EQ(buttons->count(), 3);
    // The leading expanding spacer pushes OK and Cancel to the right.
    EXPECT_TRUE(expanding(buttons->itemAt(0), Qt::Horizontal));
    EXPECT_EQ(buttons->itemAt(1)->widget(), form.ui.btOk);
    EXPECT_EQ(buttons->itemAt(2)->widget(), form.ui.btCancel);
}

} // namespace
