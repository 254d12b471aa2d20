#include "maindlgtest.h"

#include "hemtrel/progressdlg.h"
#include "ui_progressdlg.h"

#include "hm_api/engine/plugins/startup.h"
#include "zvgui/services/guihelper.h"

#include <QFormLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>

#include <memory>

namespace hm {
namespace gui {

struct ProgressDlgProbe {
    static util::ProgressInfo& progress(ProgressDlg& d) { return d.progress; }
    static Ui::ProgressDlg& ui(ProgressDlg& d) { return *d.ui; }
};

} // namespace gui
} // namespace hm

namespace {

using namespace hemtreltest;
using hm::gui::ProgressDlg;
using hm::gui::ProgressDlgProbe;

// The form on a plain dialog, as the progress dialog builds it on itself.
struct Form {
    Form() { ui.setupUi(&dialog); }
    QDialog dialog;
    Ui::ProgressDlg ui;
};

TEST(ProgressDlgForm, ControlsTextsAndRanges)
{
    Form form;
    EXPECT_EQ(form.dialog.objectName(), "ProgressDlg");
    EXPECT_TRUE(form.dialog.isModal());
    EXPECT_EQ(form.dialog.locale(), QLocale(QLocale::English, QLocale::UnitedStates));

    const struct {
        const char* name;
        const char* className;
        const char* text;
        const char* toolTip;
    } controls[] = {
        {"frame", "QFrame", "", ""},
        {"label_13", "QLabel", "Task:", ""},
        {"progressTask", "QProgressBar", "", ""},
        {"labelProgressTask", "QLabel", "TextLabel", ""},
        {"label_14", "QLabel", "Total:", ""},
        {"progressTotal", "QProgressBar", "", ""},
        {"labelProgressTotal", "QLabel", "TextLabel", ""},
        {"btStop", "QPushButton", "Stop", "Stop processing"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = form.dialog.findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), QLatin1String(c.text));
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text(), QLatin1String(c.text));
        }
        EXPECT_EQ(w->toolTip(), QLatin1String(c.toolTip));
        // Everything lies in the frame.
        if (w != form.ui.frame) {
            EXPECT_TRUE(form.ui.frame->isAncestorOf(w));
        }
    }
    for (QProgressBar* bar : {form.ui.progressTask, form.ui.progressTotal}) {
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), 0);
    }
    EXPECT_EQ(form.ui.frame->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(form.ui.frame->frameShadow(), QFrame::Raised);
    EXPECT_EQ(form.ui.frame->lineWidth(), 3);
}

// Each bar with its caption in one row and its message label in the field column of the row
// below; the button between two expanding spacers under them.
TEST(ProgressDlgForm, LayoutOfBarsAndButton)
{
    Form form;
    auto* grid = form.dialog.findChild<QFormLayout*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->horizontalSpacing(), 0);
    EXPECT_EQ(grid->verticalSpacing(), 5);
    const struct {
        QWidget* widget;
        int row;
        QFormLayout::ItemRole role;
    } cells[] = {
        {form.ui.label_13, 0, QFormLayout::LabelRole},
        {form.ui.progressTask, 0, QFormLayout::FieldRole},
        {form.ui.labelProgressTask, 1, QFormLayout::FieldRole},
        {form.ui.label_14, 2, QFormLayout::LabelRole},
        {form.ui.progressTotal, 2, QFormLayout::FieldRole},
        {form.ui.labelProgressTotal, 3, QFormLayout::FieldRole},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        int row = -1;
        QFormLayout::ItemRole role = QFormLayout::SpanningRole;
        grid->getWidgetPosition(c.widget, &row, &role);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(role, c.role);
    }

    QLayout* frameLayout = form.ui.frame->layout();
    ASSERT_NE(frameLayout, nullptr);
    ASSERT_EQ(frameLayout->count(), 2);
    EXPECT_EQ(frameLayout->itemAt(0)->layout(), grid);
    QLayout* row = frameLayout->itemAt(1)->layout();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 3);
    EXPECT_EQ(row->itemAt(1)->widget(), form.ui.btStop);
    for (int i : {0, 2}) {
        QSpacerItem* spacer = row->itemAt(i)->spacerItem();
        ASSERT_NE(spacer, nullptr);
        EXPECT_EQ(spacer->expandingDirections(), Qt::Horizontal);
    }
}

// Polls every modal widget while it lives and turns down any message box: for paths where no
// question may come.
class QuestionWatch
{
public:
    QuestionWatch()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->reject();
            }
        });
        timer.start();
    }
    QStringList texts;

private:
    QTimer timer;
};

// What a question box showed.
struct Question {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool defaultButton = true;
};

void AnswerQuestion(Question* seen, QMessageBox::StandardButton answer)
{
    WhenModal<QMessageBox>([seen, answer](QMessageBox* box) {
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->buttons = box->standardButtons();
        seen->defaultButton = box->defaultButton() != nullptr;
        box->button(answer)->click();
    });
}

// The engine runs while a test lives, as it does while the main window lives.
class ProgressDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        hm::Init(nullptr);
    }
    void TearDown() override
    {
        // Only a run still going: the worker reports a cancel into the record of the last
        // run, which went with its dialog.
        if (worker.isRunning()) {
            worker.cancel();
            worker.wait();
        }
        ExpectNoPendingAnswers();
        hm::Finish();
    }

    // Made as the main window makes it: on the heap, deleting itself once closed.
    QPointer<ProgressDlg> make(const hm::Worker::WorkerParams& params)
    {
        return new ProgressDlg(nullptr, &worker, params, &results, &protocol);
    }
    // A run that ends at its first check, without touching the disk.
    hm::Worker::WorkerParams emptyRun() const
    {
        hm::Worker::WorkerParams params;
        params.inputDir = folder.path();
        return params;
    }
    // A dialog not run by exec() closes itself once the worker's end reaches it.
    void waitUntilGone(QPointer<ProgressDlg>& dialog)
    {
        worker.wait();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 10000));
        if (dialog)
            delete dialog.data();
    }
    QStringList messages()
    {
        QStringList out;
        for (const QString& line : protocol.getProtocol())
            out << line.section(QStringLiteral("]: "), 1);
        return out;
    }

    QTemporaryDir folder;
    util::Protocol protocol;
    QList<hm::Worker::Result> results;
    hm::Worker worker;
};

// Before the first update the dialog shows its form's texts; it is a frameless dialog of
// fixed size with the stop icon, and its run goes.
TEST_F(ProgressDlgTest, FreshDialogBeforeTheFirstUpdate)
{
    QPointer<ProgressDlg> dialog = make(emptyRun());
    Ui::ProgressDlg& ui = ProgressDlgProbe::ui(*dialog);
    EXPECT_EQ(ui.labelProgressTask->text(), "TextLabel");
    EXPECT_EQ(ui.labelProgressTotal->text(), "TextLabel");
    EXPECT_EQ(ui.progressTask->value(), 0);
    EXPECT_EQ(ui.progressTotal->value(), 0);

    EXPECT_EQ(int(dialog->windowFlags()), 0x803);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->minimumSize(), dialog->size());
    EXPECT_EQ(dialog->maximumSize(), dialog->size());
    EXPECT_EQ(dialog->size(), dialog->sizeHint());

    const double s = zv::CxGuiHelper::dpiScaleFactor();
    EXPECT_EQ(ui.btStop->iconSize(), QSize(int(24 * s), int(18 * s)));
    EXPECT_FALSE(ui.btStop->icon().isNull());

    waitUntilGone(dialog);
    // The run wrote into the caller's protocol: its refusal, its end and its time.
    const QStringList lines = messages();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), "No input images.");
    EXPECT_EQ(lines.at(1), "Calculation finished with errors.");
}

// The bars show the record's values cut to integers, not rounded; the total holds the task's
// share (ratio 1 here, as the run never set another).
TEST_F(ProgressDlgTest, BarsShowTruncatedValues)
{
    QPointer<ProgressDlg> dialog = make(emptyRun());
    worker.wait();
    Ui::ProgressDlg& ui = ProgressDlgProbe::ui(*dialog);
    util::ProgressInfo& progress = ProgressDlgProbe::progress(*dialog);
    const struct {
        double total;
        double task;
        int totalBar;
        int taskBar;
    } cases[] = {
        {99.9, 0.0, 99, 0}, {0.0, 99.9, 99, 99}, {40.0, 59.9, 99, 59},
        {12.5, 0.7, 13, 0}, {0.4, 0.4, 0, 0},    {100.0, 30.0, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        SCOPED_TRACE(c.task);
        progress.setTotalProgress(c.total, QStringLiteral("total %1").arg(c.total));
        progress.setTaskProgress(c.task, QStringLiteral("task %1").arg(c.task));
        EXPECT_EQ(ui.progressTotal->value(), c.totalBar);
        EXPECT_EQ(ui.progressTask->value(), c.taskBar);
        EXPECT_EQ(ui.labelProgressTotal->text(), QStringLiteral("total %1").arg(c.total));
        EXPECT_EQ(ui.labelProgressTask->text(), QStringLiteral("task %1").arg(c.task));
    }
    waitUntilGone(dialog);
}

// How the dialog closed: the cursor it had and whether the run was still going.
class HideWatch : public QObject
{
public:
    explicit HideWatch(const hm::Worker* worker) : worker(worker) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            ++hides;
            cursor = static_cast<QWidget*>(watched)->cursor().shape();
            workerRunning = worker->isRunning();
        }
        return false;
    }
    const hm::Worker* worker;
    int hides = 0;
    Qt::CursorShape cursor = Qt::BlankCursor;
    bool workerRunning = true;
};

// Gray images of the given size and depth, named i0, i1, ... in the test's folder.
QStringList WriteGrayImages(const QString& dir, int count, int w, int h, zv::ExImageDataType type,
                            unsigned top)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("i%1.tif").arg(i);
        WriteImage(dir + QLatin1Char('/') + name, w, h, 1, type, [top, i](int x, int y, int) {
            return unsigned(x * 7 + y * 13 + i * 5) % (top + 1);
        });
        names << name;
    }
    return names;
}

hm::Worker::Configuration Rectangle(int half)
{
    hm::CalculatorSettings rectangle;
    rectangle.calcType = hm::eRectangle;
    rectangle.ctrParams.insert(QStringLiteral("hw"), half);
    rectangle.ctrParams.insert(QStringLiteral("hh"), half);
    hm::CalculationParams gray;
    gray.entType = hm::ePIG_Gray;
    return {rectangle, gray};
}

QString Subdir(const hm::Worker::Configuration& c)
{
    return hm::Project::suggestItemSubdir(c.second, c.first);
}

// Stop, Escape or a close request after the run's thread has ended, before its end has reached
// the dialog: the dialog closes without a question and hands the run's records over as it
// closes; the end that arrives afterwards writes nothing more.
TEST_F(ProgressDlgTest, StopOrEscapeAfterTheRunClosesWithItsRecords)
{
    hm::Worker::WorkerParams params = emptyRun();
    params.inputFiles = WriteGrayImages(folder.path(), 2, 12, 9, zv::eUInt8, 255);
    params.preprocessing.inputDataType = zv::eUInt8;
    params.configurations = {Rectangle(1)};
    const struct {
        const char* name;
        std::function<void(ProgressDlg*)> press;
    } keys[] = {
        {"Stop", [](ProgressDlg* d) { ProgressDlgProbe::ui(*d).btStop->click(); }},
        {"Escape", [](ProgressDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close request", [](ProgressDlg* d) { d->close(); }},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        QuestionWatch watch;
        results.clear();
        QPointer<ProgressDlg> dialog = make(params);
        worker.wait();
        // Shown, but the worker's end has not reached the dialog yet.
        dialog->show();
        ASSERT_TRUE(dialog->isVisible());
        k.press(dialog);
        EXPECT_FALSE(dialog && dialog->isVisible());
        EXPECT_EQ(watch.texts, QStringList());
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.at(0).first, Subdir(params.configurations.at(0)));
        EXPECT_EQ(results.at(0).second.inputsCount(), 2);

        results.clear();
        waitUntilGone(dialog);
        EXPECT_TRUE(results.isEmpty());
    }
}

// A whole run of two configurations over three images: the labels follow the worker, the
// dialog closes by itself when the run ends and the caller's list gets the records.
TEST_F(ProgressDlgTest, RunShowsTheWorkersProgressAndHandsOverItsRecords)
{
    hm::Worker::WorkerParams params = emptyRun();
    params.inputFiles = WriteGrayImages(folder.path(), 3, 24, 16, zv::eUInt8, 255);
    params.preprocessing.inputDataType = zv::eUInt8;
    params.configurations = {Rectangle(1), Rectangle(2)};
    const QStringList totals{"Calculation entropy " + Subdir(params.configurations.at(0)),
                             "Calculation entropy " + Subdir(params.configurations.at(1))};
    results.append({QStringLiteral("stale"), hm::ProjectItem()});

    // Seen when the worker's end arrives, before the dialog takes it.
    QString totalAtEnd, taskAtEnd;
    int totalBarAtEnd = -1, taskBarAtEnd = -1;
    QPointer<ProgressDlg> dialog;
    auto readEnd = QObject::connect(&worker, &QThread::finished, &worker, [&] {
        Ui::ProgressDlg& ui = ProgressDlgProbe::ui(*dialog);
        totalAtEnd = ui.labelProgressTotal->text();
        taskAtEnd = ui.labelProgressTask->text();
        totalBarAtEnd = ui.progressTotal->value();
        taskBarAtEnd = ui.progressTask->value();
    });
    dialog = make(params);
    QStringList totalsSeen;
    QObject::connect(
        &ProgressDlgProbe::progress(*dialog), &util::ProgressInfo::updated, dialog,
        [&] { totalsSeen << ProgressDlgProbe::ui(*dialog).labelProgressTotal->text(); });
    dialog->exec();
    QObject::disconnect(readEnd);

    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(worker.isRunning());
    totalsSeen.removeDuplicates();
    // The first update may arrive before the worker names its first configuration.
    totalsSeen.removeAll(QString());
    EXPECT_FALSE(totalsSeen.isEmpty());
    for (const QString& text : totalsSeen)
        EXPECT_TRUE(totals.contains(text)) << text.toStdString();
    // The last step: saving the third image of the second configuration. The task stands at
    // two steps of 100/3 and 0.9 of the third (96.67), the total at the first configuration's
    // half plus half of that (98.33).
    EXPECT_EQ(totalAtEnd, totals.at(1));
    EXPECT_EQ(taskAtEnd, "Saving output data for image i2.tif...");
    EXPECT_EQ(taskBarAtEnd, 96);
    EXPECT_EQ(totalBarAtEnd, 98);

    ASSERT_EQ(results.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results.at(i).first, Subdir(params.configurations.at(i)));
        EXPECT_EQ(results.at(i).second.inputsCount(), 3);
    }
    // The run wrote into the caller's protocol.
    EXPECT_TRUE(messages().contains(totals.at(0)));
    EXPECT_TRUE(messages().contains("Calculation finished."));
}

// A run long enough to be asked about: "No" keeps it going, a close request is ignored,
// "Yes" after Escape cancels it with the wait cursor until the worker has stopped; the
// dialog then closes by itself with the records of what was done.
TEST_F(ProgressDlgTest, StopAndEscapeAskBeforeCancelling)
{
    hm::Worker::WorkerParams params = emptyRun();
    // Far more than the test lets run: the questions come while the first images are going.
    params.inputFiles = WriteGrayImages(folder.path(), 12, 1200, 1000, zv::eUInt16, 4095);
    params.preprocessing.colorBitDepth = 12;
    params.preprocessing.inputDataType = zv::eUInt16;
    params.configurations = {Rectangle(12)};
    const QString subdir = Subdir(params.configurations.at(0));

    // The worker's end reaches this before the dialog.
    QPointer<ProgressDlg> dialog;
    Qt::CursorShape cursorAtEnd = Qt::BlankCursor;
    auto atEnd = QObject::connect(&worker, &QThread::finished, &worker,
                                  [&] { cursorAtEnd = dialog->cursor().shape(); });
    dialog = make(params);
    HideWatch closed(&worker);
    dialog->installEventFilter(&closed);

    Question onStop, onEscape;
    WhenModal<ProgressDlg>([&](ProgressDlg* d) {
        Ui::ProgressDlg& ui = ProgressDlgProbe::ui(*d);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return ui.labelProgressTotal->text() != "TextLabel"; }, 60000));
        EXPECT_EQ(ui.labelProgressTotal->text(), "Calculation entropy " + subdir);
        const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
        if (!shots.isEmpty())
            d->grab().save(QDir(shots).filePath(QStringLiteral("progressdlg-run.png")));

        AnswerQuestion(&onStop, QMessageBox::No);
        ui.btStop->click();
        if (!worker.isRunning()) {
            ADD_FAILURE() << "the run ended before it could be cancelled";
            return;
        }
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->testAttribute(Qt::WA_SetCursor));
        EXPECT_FALSE(d->close());
        EXPECT_TRUE(d->isVisible());

        AnswerQuestion(&onEscape, QMessageBox::Yes);
        QTest::keyClick(d, Qt::Key_Escape);
        // The worker's end can reach the dialog only once this returns to the event loop.
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(ui.labelProgressTotal->text(), "Cancelling...");
        if (worker.isRunning()) {
            EXPECT_FALSE(d->close());
        }
    });
    dialog->exec();
    QObject::disconnect(atEnd);

    for (const Question* q : {&onStop, &onEscape}) {
        EXPECT_EQ(q->title, "Question");
        EXPECT_EQ(q->text, "Calculation is running, do you want to cancel it?");
        EXPECT_EQ(q->buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_FALSE(q->defaultButton);
    }
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(cursorAtEnd, Qt::WaitCursor);
    EXPECT_EQ(closed.hides, 1);
    EXPECT_EQ(closed.cursor, Qt::ArrowCursor);
    EXPECT_FALSE(closed.workerRunning);
    // The interrupted configuration with the images it finished.
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.at(0).first, subdir);
    EXPECT_LT(results.at(0).second.inputsCount(), 12);
}

} // namespace
