/*
 * Tests the timelapse settings form and its dialog over test doubles whose classes are offered by
 * name. The fixture gives each test its own QSettings scope and a fresh set of knobs and offered
 * classes. After the test body has destroyed its forms, TearDown checks that no timing, action,
 * settings widget or stranger object is still alive. The tests cover the combo contents, how the
 * settings widgets are swapped, how createTimelapse fails and succeeds, and loading a form from an
 * existing timelapse through setup. They also cover saving and loading through file dialogs
 * answered by a ModalDriver, and the dialog remembering its geometry.
 */
#include "zvgui/tests/viewer/dialogs/timelapsetestsupport.h"

#include "zvgui/viewer/dialogs/timelapsesettings.h"
#include "zvgui/viewer/dialogs/timelapsesettingsdlg.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using tltest::Knobs;
using tltest::Live;
using tltest::ModalDriver;
using tltest::Sources;

// The classes offered by default: two timings and two actions.
const QStringList kUsual = {"TimingA", "TimingB", "ActionA", "ActionB"};

// A logged error line as LogCapture records it, with the message in double quotes.
QString ErrorLine(const QString& text) { return QStringLiteral("ERROR | \"%1\"").arg(text); }

// Collects the visible texts of a combo in item order, for comparing whole lists.
QStringList Texts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

template <class T> T* Child(const QWidget* parent, const char* name)
{
    // A missing child records a non-fatal failure naming it; the caller still gets the null.
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(child) << name;
    return child;
}

// The number box of the settings widget an area shows.
QSpinBox* Number(const QWidget* form, const char* area)
{
    // The area may show no widget, in which case there is no number box to return.
    QWidget* shown = Child<QScrollArea>(form, area)->widget();
    return shown ? shown->findChild<QSpinBox*>(QStringLiteral("number")) : nullptr;
}

class TimelapseForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("QuillaineTests"));
        // A settings file of the test's own: tests of this program run side by side.
        QCoreApplication::setApplicationName(
            QStringLiteral("timelapse-%1")
                .arg(QLatin1String(
                    ::testing::UnitTest::GetInstance()->current_test_info()->name())));
        // Clears what an earlier run of the same test left, such as the last folder or the dialog
        // geometry.
        QSettings().clear();
        Knobs::get() = Knobs();
        tltest::OfferOnly(kUsual);
    }
    // Runs after the test body's locals are destroyed, so every form is gone by then and the live
    // counts should be back at zero.
    void TearDown() override
    {
        // Whatever a test made, the forms took along when they went.
        EXPECT_EQ(Live(tltest::kTiming), 0);
        EXPECT_EQ(Live(tltest::kAction), 0);
        EXPECT_EQ(Live(tltest::kSettings), 0);
        EXPECT_EQ(Live(tltest::kStranger), 0);
    }

    Sources sources;
};

TEST_F(TimelapseForm, OffersTheRegisteredClassesAndTheSources)
{
    // Mixes valid classes with ones the form must reject: an object of no timing or action kind,
    // and a timing whose widget is of no settings kind.
    tltest::OfferOnly({"TimingA", "TimingBare", "Stranger", "TimingStrangeWidget", "TimingB",
                       "ActionA", "ActionB"});
    {
        zv::CxTimelapseSettings form(&sources);
        EXPECT_EQ(form.size(), QSize(640, 474));
        // Objects of no timing or action kind and widgets of no settings kind are gone.
        EXPECT_EQ(Live(tltest::kStranger), 0);
        // Only the prototypes remain of the classes' own objects.
        EXPECT_EQ(Live(tltest::kTiming), 2);
        EXPECT_EQ(Live(tltest::kAction), 2);

        auto* source = Child<QComboBox>(&form, "cbSource");
        auto* start = Child<QComboBox>(&form, "cbStartType");
        auto* timing = Child<QComboBox>(&form, "cbTiming");
        auto* action = Child<QComboBox>(&form, "cbAction");
        auto* startAt = Child<QDateTimeEdit>(&form, "dtStartAt");
        EXPECT_EQ(Texts(source), QStringList({"cam1", "cam2"}));
        EXPECT_EQ(Texts(start), QStringList({"Immediate", "Schedule"}));
        // The Schedule entry carries 1 as its data, the startMode that createTimelapse writes for
        // it.
        EXPECT_EQ(start->itemData(1).toInt(), 1);
        EXPECT_EQ(Texts(timing), QStringList({"Timing A", "Timing B"}));
        EXPECT_EQ(Texts(action), QStringList({"Action A", "Action B"}));
        EXPECT_EQ(Child<QTabWidget>(&form, "tabWidget")->currentWidget()->objectName(),
                  QStringLiteral("tabTiming"));
        EXPECT_TRUE(Child<QCheckBox>(&form, "chkTriggered")->isChecked());

        // Scheduling alone enables the start time.
        EXPECT_FALSE(startAt->isEnabled());
        start->setCurrentIndex(1);
        EXPECT_TRUE(startAt->isEnabled());
        start->setCurrentIndex(0);
        EXPECT_FALSE(startAt->isEnabled());

        // The areas follow the selection; a widget taken out lives on with its settings.
        auto* area = Child<QScrollArea>(&form, "areaTimingSettings");
        EXPECT_EQ(Child<QLabel>(&form, "lbTimingDescription")->text(),
                  QStringLiteral("Takes a frame now and then."));
        // A QPointer turns null if its widget is deleted, so the check further down proves the
        // widget taken out survived.
        QPointer<QWidget> first = area->widget();
        ASSERT_TRUE(qobject_cast<tltest::TimingASettings*>(first));
        // The value set here must still be there when Timing A is chosen again.
        Number(&form, "areaTimingSettings")->setValue(12);
        timing->setCurrentIndex(1);
        EXPECT_TRUE(qobject_cast<tltest::TimingBSettings*>(area->widget()));
        EXPECT_EQ(Child<QLabel>(&form, "lbTimingDescription")->text(),
                  QStringLiteral("Takes frames in bursts."));
        ASSERT_TRUE(first);
        timing->setCurrentIndex(0);
        EXPECT_EQ(area->widget(), first.data());
        EXPECT_EQ(Number(&form, "areaTimingSettings")->value(), 12);

        EXPECT_EQ(Child<QLabel>(&form, "lbActionDescription")->text(),
                  QStringLiteral("Keeps the frame."));
        action->setCurrentIndex(1);
        EXPECT_TRUE(qobject_cast<tltest::ActionBSettings*>(
            Child<QScrollArea>(&form, "areaActionSettings")->widget()));
        EXPECT_EQ(Child<QLabel>(&form, "lbActionDescription")->text(),
                  QStringLiteral("Sends the frame away."));
        // Four settings widgets are alive: the ones of A and B for both timing and action, since
        // no swap deleted one.
        EXPECT_EQ(Live(tltest::kSettings), 4);
    }
}

TEST_F(TimelapseForm, ASecondWidgetForAPresentClassIsRefused)
{
    // TimingTwin brings a second widget of a class the form already holds.
    tltest::OfferOnly({"TimingA", "TimingTwin", "ActionA"});
    quiltest::LogCapture log;
    {
        zv::CxTimelapseSettings form(&sources);
        EXPECT_EQ(Texts(Child<QComboBox>(&form, "cbTiming")), QStringList({"Timing A"}));
        EXPECT_TRUE(
            log.lines().contains(ErrorLine("The 'tltest::TwinSettings' was already added.")))
            << log.lines().join('\n').toStdString();
        // The refused widget stays with the form, out of sight.
        auto* twin = form.findChild<tltest::TwinSettings*>();
        ASSERT_TRUE(twin);
        EXPECT_TRUE(twin->isHidden());
        // Only Timing A is counted, so TimingTwin does not stay alive.
        EXPECT_EQ(Live(tltest::kTiming), 1);
    }
}

TEST_F(TimelapseForm, NoSourceWarnsAndLeavesTheFormEmpty)
{
    // The sources report nothing to offer.
    sources.offered = false;
    QString title;
    QString text;
    // Installed before the form is built, because the error box appears during construction and
    // would otherwise block the test.
    ModalDriver driver([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    zv::CxTimelapseSettings form(&sources);
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral("No data source for timelapse."));
    EXPECT_EQ(Child<QComboBox>(&form, "cbSource")->count(), 0);
    EXPECT_EQ(Child<QComboBox>(&form, "cbTiming")->count(), 0);
    EXPECT_EQ(Child<QComboBox>(&form, "cbStartType")->count(), 0);
    // A form left empty this way gives no timelapse.
    EXPECT_EQ(form.createTimelapse(), nullptr);
}

TEST_F(TimelapseForm, CreateTimelapseFailsWhenAPartIsMissing)
{
    struct Case {
        const char* name;
        QStringList offered;
        // refuseBranch makes the sources refuse the branch item; timingNull and actionNull make
        // the chosen widget give no object.
        bool refuseBranch;
        bool timingNull;
        bool actionNull;
    };
    const Case cases[] = {
        {"no timing", {"ActionA"}, false, false, false},
        {"no action", {"TimingA"}, false, false, false},
        {"no branch item", kUsual, true, false, false},
        {"timing widget gives nothing", kUsual, false, true, false},
        // The timing already made goes again.
        {"action widget gives nothing", kUsual, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tltest::OfferOnly(c.offered);
        sources.refuseBranch = c.refuseBranch;
        Knobs::get().timingNull = c.timingNull;
        Knobs::get().actionNull = c.actionNull;
        zv::CxTimelapseSettings form(&sources);
        // Counts taken after construction, so only objects made by createTimelapse could change
        // them.
        const int timings = Live(tltest::kTiming);
        const int actions = Live(tltest::kAction);
        EXPECT_EQ(form.createTimelapse(), nullptr);
        // Nothing made on the way is left over.
        EXPECT_EQ(Live(tltest::kTiming), timings);
        EXPECT_EQ(Live(tltest::kAction), actions);
    }
}

TEST_F(TimelapseForm, CreateTimelapseTakesTheChoices)
{
    zv::CxTimelapseSettings form(&sources);
    Child<QComboBox>(&form, "cbSource")->setCurrentIndex(1);
    Child<QComboBox>(&form, "cbStartType")->setCurrentIndex(1);
    const QDateTime at = QDateTime::currentDateTime().addDays(2);
    // Built from the hour, the minute and a whole second, so it holds no milliseconds and the
    // value read back can equal it exactly.
    const QDateTime atSeconds(at.date(), QTime(at.time().hour(), at.time().minute(), 7));
    Child<QDateTimeEdit>(&form, "dtStartAt")->setDateTime(atSeconds);
    Child<QCheckBox>(&form, "chkTriggered")->setChecked(false);
    Child<QComboBox>(&form, "cbTiming")->setCurrentIndex(1);
    Number(&form, "areaTimingSettings")->setValue(7);
    Child<QComboBox>(&form, "cbAction")->setCurrentIndex(1);
    Number(&form, "areaActionSettings")->setValue(3);

    std::unique_ptr<zv::CxTimelapse> made(form.createTimelapse());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->params().startMode, 1);
    EXPECT_EQ(made->params().startAt, atSeconds);
    EXPECT_FALSE(made->params().dataTriggered);
    EXPECT_EQ(made->pipe(), &sources.pipe2);
    EXPECT_EQ(made->dataSource(), &sources.cam2);
    // Choosing cam2, at index 1, makes the form ask the sources about pipe2.
    EXPECT_EQ(sources.askedFor, &sources.pipe2);
    auto* timing = qobject_cast<tltest::TimingB*>(made->timelapseTiming());
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->interval, 7);
    auto* action = qobject_cast<tltest::ActionB*>(made->action());
    ASSERT_TRUE(action);
    EXPECT_EQ(action->target, 3);

    // An immediate start carries no time.
    Child<QComboBox>(&form, "cbStartType")->setCurrentIndex(0);
    made.reset(form.createTimelapse());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->params().startMode, 0);
    // Choosing Immediate leaves startAt null, even though the date edit still holds a time.
    EXPECT_TRUE(made->params().startAt.isNull());
}

// A timelapse on the second camera, scheduled, untriggered, with B's timing and action.
std::unique_ptr<zv::CxTimelapse> SecondSetUp(Sources& sources, const QDateTime& at,
                                             zv::IxTimelapseTiming* timing)
{
    // TearDown expects no timing or action alive afterwards, so the timelapse must delete the
    // timing and action handed to it here.
    auto made = std::make_unique<zv::CxTimelapse>();
    zv::SxTimelapseParams params;
    params.startMode = 1;
    params.startAt = at;
    params.dataTriggered = false;
    made->setParams(params);
    made->setPipe(&sources.pipe2);
    made->setTimelapseTiming(timing);
    auto* action = new tltest::ActionB;
    action->target = 4;
    made->setAction(action, &sources.cam2);
    return made;
}

TEST_F(TimelapseForm, SetupSelectsWhatTheTimelapseUses)
{
    const QDateTime at = QDateTime::currentDateTime().addDays(1);
    // A date one day ahead with whole seconds, so the date edit can show it back unchanged.
    const QDateTime atSeconds(at.date(), QTime(at.time().hour(), at.time().minute(), 30));
    auto* timing = new tltest::TimingB;
    timing->interval = 9;
    const auto timelapse = SecondSetUp(sources, atSeconds, timing);

    zv::CxTimelapseSettings form(&sources);
    // setup refuses a null timelapse and returns false.
    EXPECT_FALSE(form.setup(nullptr));
    EXPECT_TRUE(form.setup(timelapse.get()));
    EXPECT_EQ(Child<QComboBox>(&form, "cbSource")->currentText(), QStringLiteral("cam2"));
    EXPECT_EQ(Child<QComboBox>(&form, "cbStartType")->currentData().toInt(), 1);
    EXPECT_EQ(Child<QDateTimeEdit>(&form, "dtStartAt")->dateTime(), atSeconds);
    EXPECT_TRUE(Child<QDateTimeEdit>(&form, "dtStartAt")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(&form, "chkTriggered")->isChecked());
    EXPECT_EQ(Child<QComboBox>(&form, "cbTiming")->currentText(), QStringLiteral("Timing B"));
    EXPECT_EQ(Number(&form, "areaTimingSettings")->value(), 9);
    EXPECT_EQ(Child<QComboBox>(&form, "cbAction")->currentText(), QStringLiteral("Action B"));
    EXPECT_EQ(Number(&form, "areaActionSettings")->value(), 4);
}

TEST_F(TimelapseForm, SetupGoesOnPastRefusalsAndUnknownClasses)
{
    struct Case {
        const char* name;
        bool setupResult;
        zv::IxTimelapseTiming* timing;
        QString timingShown;
        QStringList logged;
    };
    const QDateTime at = QDateTime::currentDateTime().addDays(1);
    // In the first case the widgets refuse their setup, which logs two errors but still returns
    // true. In the second, TimingTwin is not offered, so the timing combo stays on its first
    // entry.
    const Case cases[] = {
        {"widgets refuse",
         false,
         new tltest::TimingB,
         "Timing B",
         {ErrorLine("Failed setup the timing."), ErrorLine("Failed setup the action.")}},
        {"timing not offered", true, new tltest::TimingTwin, "Timing A", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Knobs::get().setupResult = c.setupResult;
        const auto timelapse = SecondSetUp(sources, at, c.timing);
        zv::CxTimelapseSettings form(&sources);
        // Created after the form is built, so only the lines logged by setup are captured.
        quiltest::LogCapture log;
        EXPECT_TRUE(form.setup(timelapse.get()));
        EXPECT_EQ(log.lines(), c.logged);
        EXPECT_EQ(Child<QComboBox>(&form, "cbTiming")->currentText(), c.timingShown);
        // The rest of the set-up is still taken.
        EXPECT_EQ(Child<QComboBox>(&form, "cbAction")->currentText(), QStringLiteral("Action B"));
        EXPECT_EQ(Child<QComboBox>(&form, "cbSource")->currentText(), QStringLiteral("cam2"));
    }
}

// Chooses the file in each file dialog and notes how it was opened; message boxes are closed
// with their texts noted.
struct FileChooser {
    explicit FileChooser(std::function<QString()> next)
        : driver([this, next](QWidget* modal) {
              if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                  titles.append(dialog->windowTitle());
                  folders.append(dialog->directory().absolutePath());
                  const QString file = next();
                  if (file.isEmpty()) {
                      dialog->reject();
                  } else {
                      dialog->selectFile(file);
                      // Calls accept through the QDialog base, where it is public; it still
                      // dispatches to the file dialog's own override, which takes the selected
                      // file.
                      static_cast<QDialog*>(dialog)->accept();
                  }
              } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                  warnings.append(box->windowTitle() + ": " + box->text());
                  box->button(QMessageBox::Ok)->click();
              }
          })
    {}
    QStringList titles;
    QStringList folders;
    QStringList warnings;
    // Declared after the lists its handler appends to, so it is destroyed before them while the
    // captured this is still valid.
    ModalDriver driver;
};

// Reads the folder that the form stores after a save or load.
QString StoredDir() { return QSettings().value(QStringLiteral("timelapseDir")).toString(); }

TEST_F(TimelapseForm, SaveAddsTheXmlSuffixOnlyWhenMissing)
{
    // The first save dialog opens in the documents folder, so that folder must exist.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    struct Case {
        const char* name;
        const char* written;
    };
    // The suffix check ignores case: "run1.XML" is kept as it is, and "run1xml" has no dot, so it
    // is kept too.
    const Case cases[] = {{"run1", "run1.xml"}, {"run1.XML", "run1.XML"}, {"run1xml", "run1xml"}};
    QTemporaryDir folder(QDir::home().filePath(QStringLiteral("saves-XXXXXX")));
    ASSERT_TRUE(folder.isValid());
    const QString folderPath = QDir(folder.path()).absolutePath();
    // Each dialog opens where the last file went, the documents folder at first.
    QString opensIn = QDir(documents).absolutePath();
    QStringList written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zv::CxTimelapseSettings form(&sources);
        Child<QComboBox>(&form, "cbTiming")->setCurrentIndex(1);
        // The chooser answers with the name typed by the user; the form decides the name written
        // to disk.
        FileChooser chooser([&] { return folder.filePath(QLatin1String(c.name)); });
        QTest::mouseClick(Child<QPushButton>(&form, "btSave"), Qt::LeftButton);
        EXPECT_EQ(chooser.titles, QStringList({"Save Timelapse"}));
        EXPECT_EQ(chooser.folders, QStringList({opensIn}));
        EXPECT_TRUE(chooser.warnings.isEmpty()) << chooser.warnings.join('\n').toStdString();
        written.append(QLatin1String(c.written));
        // The folder keeps every file written so far, so the expected list grows each round and is
        // sorted to match the name-ordered listing.
        written.sort();
        EXPECT_EQ(QDir(folderPath).entryList(QDir::Files, QDir::Name), written);
        EXPECT_EQ(StoredDir(), folderPath);
        zv::CxTimelapse loaded;
        ASSERT_TRUE(loaded.loadFromFile(folder.filePath(QLatin1String(c.written))));
        EXPECT_TRUE(qobject_cast<tltest::TimingB*>(loaded.timelapseTiming()));
        // After the first save the stored folder wins over the documents folder.
        opensIn = folderPath;
    }
}

TEST_F(TimelapseForm, LoadAppliesTheFileAndReportsFailures)
{
    QTemporaryDir folder(QDir::home().filePath(QStringLiteral("loads-XXXXXX")));
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath(QStringLiteral("good.xml"));
    auto* timing = new tltest::TimingB;
    timing->interval = 5;
    ASSERT_TRUE(
        SecondSetUp(sources, QDateTime::currentDateTime().addDays(3), timing)->saveToFile(good));
    const QString bad = folder.filePath(QStringLiteral("bad.xml"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<not a timelapse");
    }

    zv::CxTimelapseSettings form(&sources);
    // Taken in order: the first click cancels, the second loads the good file, the third the
    // broken one.
    QStringList answers = {QString(), good, bad};
    FileChooser chooser([&] { return answers.takeFirst(); });
    auto* load = Child<QPushButton>(&form, "btLoad");
    // Cancelled: nothing changes, not even the folder.
    QTest::mouseClick(load, Qt::LeftButton);
    // A cancelled load stores no folder.
    EXPECT_TRUE(StoredDir().isEmpty());
    QTest::mouseClick(load, Qt::LeftButton);
    EXPECT_EQ(Child<QComboBox>(&form, "cbTiming")->currentText(), QStringLiteral("Timing B"));
    EXPECT_EQ(Number(&form, "areaTimingSettings")->value(), 5);
    EXPECT_EQ(StoredDir(), QDir(folder.path()).absolutePath());
    EXPECT_TRUE(chooser.warnings.isEmpty());
    {
        // Catches the errors logged by the failed load so they stay out of the test output.
        quiltest::LogCapture log;
        QTest::mouseClick(load, Qt::LeftButton);
    }
    EXPECT_EQ(chooser.titles, QStringList({"Load Timelapse", "Load Timelapse", "Load Timelapse"}));
    // The third dialog opens in the folder stored by the second load.
    EXPECT_EQ(chooser.folders.last(), QDir(folder.path()).absolutePath());
    EXPECT_EQ(
        chooser.warnings,
        QStringList({"Error: Failed to load the timelapse from file. See the application log."}));
}

TEST_F(TimelapseForm, SaveWithoutATimelapseWarns)
{
    // With no action offered no timelapse can be made, so the save warns before writing anything.
    tltest::OfferOnly({"TimingA"});
    QTemporaryDir folder(QDir::home().filePath(QStringLiteral("fails-XXXXXX")));
    ASSERT_TRUE(folder.isValid());
    zv::CxTimelapseSettings form(&sources);
    FileChooser chooser([&] { return folder.filePath(QStringLiteral("none")); });
    QTest::mouseClick(Child<QPushButton>(&form, "btSave"), Qt::LeftButton);
    EXPECT_EQ(
        chooser.warnings,
        QStringList({"Error: Failed to save the timelapse to file. See the application log."}));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(TimelapseForm, DialogClosesOnceAndKeepsItsGeometry)
{
    {
        zv::CxTimelapseSettingsDlg dialog(&sources);
        EXPECT_EQ(dialog.size(), QSize(660, 723));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Timelapse Settings"));
        EXPECT_FALSE(dialog.isModal());
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_EQ(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        ASSERT_TRUE(dialog.findChild<zv::CxTimelapseSettings*>());
        std::unique_ptr<zv::CxTimelapse> made(dialog.createTimelapse());
        EXPECT_TRUE(made);

        auto* buttons = Child<QDialogButtonBox>(&dialog, "buttonBox");
        struct Case {
            QDialogButtonBox::StandardButton button;
            int result;
        };
        // The dialog is shown again for each button, because the previous click hid it.
        for (const Case& c : {Case{QDialogButtonBox::Ok, QDialog::Accepted},
                              Case{QDialogButtonBox::Cancel, QDialog::Rejected}}) {
            dialog.show();
            QSignalSpy accepted(&dialog, &QDialog::accepted);
            QSignalSpy rejected(&dialog, &QDialog::rejected);
            buttons->button(c.button)->click();
            // Each click emits exactly one of accepted and rejected.
            EXPECT_EQ(accepted.count() + rejected.count(), 1);
            EXPECT_EQ(dialog.result(), c.result);
            EXPECT_FALSE(dialog.isVisible());
        }
        // The new size is stored under the dialog's geometry key; the check below it runs only
        // after the dialog has been destroyed.
        dialog.resize(700, 760);
    }
    EXPECT_FALSE(QSettings().value(QStringLiteral("zv::CxTimelapseSettingsDlg/geometry")).isNull());
    zv::CxTimelapseSettingsDlg again(&sources);
    // A new dialog restores the stored size instead of its default of 660 by 723.
    EXPECT_EQ(again.size(), QSize(700, 760));
}

} // namespace
