#include "maindlgtest.h"

#include "hemtrel/appsettings.h"
#include "hemtrel/hmtreewidgetitem.h"
#include "hemtrel/lastuseditem.h"
#include "hemtrel/progressdlg.h"

#include "hm_api/engine/params/parameterkeys.h"

#include <QSemaphore>

namespace {

using namespace hemtreltest;
using hm::gui::HMTreeWidgetItem;

class ConfigurationTree : public MainDlgTest
{
protected:
    void SetUp() override
    {
        hm::gui::AppSettings::instance()->autoDetectColorDepth = true;
        hm::gui::lastUsedItem = hm::ProjectItem();
        MainDlgTest::SetUp();
        dir = makeFolder(QStringLiteral("in"));
        for (int i = 0; i < 2; ++i)
            WriteImage(dir + QStringLiteral("/g%1.png").arg(i), 16, 12, 1, zv::eUInt8,
                       [i](int x, int y, int) { return unsigned(x * 5 + y * 3 + i) % 256; });
        chooseFolder(dir);
    }

    void add(const Configuration& c, bool ok = true)
    {
        AnswerEntropyDlg(c, ok);
        ui().btAdd->click();
    }
    // A row chosen as a click does it.
    void select(int i)
    {
        ui().treeWidget->setCurrentItem(row(i));
        emit ui().treeWidget->itemClicked(row(i), 0);
    }
    void edit(int i, const Configuration& c)
    {
        select(i);
        AnswerEntropyDlg(c);
        ui().btEdit->click();
    }
    HMTreeWidgetItem* row(int i)
    {
        return static_cast<HMTreeWidgetItem*>(ui().treeWidget->topLevelItem(i));
    }
    QStringList keys()
    {
        QStringList out;
        for (int i = 0; i < ui().treeWidget->topLevelItemCount(); ++i)
            out.append(row(i)->key());
        return out;
    }
    // Rows whose configurations record processed files for both input images.
    QList<int> processedRows()
    {
        QList<int> out;
        for (int i = 0; i < ui().treeWidget->topLevelItemCount(); ++i)
            if (row(i)->state() == 2 && row(i)->item()->inputsCount() == 2)
                out.append(i);
        return out;
    }
    QStringList projectKeys()
    {
        QStringList out;
        for (const hm::Project::Item& item : project()->items())
            out.append(item.first);
        return out;
    }

    QString dir;
};

// The row texts: entropy type, alpha with four decimals, calculation with its window.
TEST_F(ConfigurationTree, RowTexts)
{
    const struct {
        Configuration c;
        const char* entropy;
        const char* alpha;
        const char* calculation;
    } rows[] = {
        {{hm::ePIG_Gray, hm::eWholeImage}, "PIG-Gray", "1.0000", "Whole Image"},
        {{hm::ePDG_Gray, hm::eCross, 0, 0, -1, 0.5}, "PDG-Gray", "0.5000", "Cross"},
        {{hm::ePIG_Gray, hm::eRectangle, 2, 1, -1, 1.0}, "PIG-Gray", "1.0000", "Rectangle(5x3)"},
        {{hm::ePIG_Gray, hm::eEllipse, 5, 3, 30.0, 1.0},
         "PIG-Gray",
         "1.0000",
         "Ellipse(11x7; 0.523599)"},
    };
    for (const auto& r : rows)
        add(r.c);
    ASSERT_EQ(ui().treeWidget->topLevelItemCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row(i)->text(0), QLatin1String(rows[i].entropy)) << i;
        EXPECT_EQ(row(i)->text(1), QLatin1String(rows[i].alpha)) << i;
        EXPECT_EQ(row(i)->text(2), QLatin1String(rows[i].calculation)) << i;
        EXPECT_FALSE(row(i)->icon(3).isNull()) << i;
        EXPECT_EQ(row(i)->state(), 0) << i;
    }
    EXPECT_EQ(keys(), projectKeys());
    // The last added configuration is the template of the next.
    EXPECT_EQ(hm::gui::lastUsedItem.calcSettings.calcType, hm::eEllipse);
}

TEST_F(ConfigurationTree, DuplicateAndCancelledAddsChangeNothing)
{
    add({hm::ePIG_Gray, hm::eCross});
    QString warning;
    AnswerMessageBox(&warning);
    add({hm::ePIG_Gray, hm::eCross});
    EXPECT_EQ(warning, QStringLiteral("The entropy configuration already exists."));
    add({hm::ePIG_Gray, hm::eWholeImage}, false);
    EXPECT_EQ(ui().treeWidget->topLevelItemCount(), 1);
    EXPECT_EQ(project()->items().size(), 1);
}

// Editing keeps the row in place when the key stays; a new key moves the configuration to a
// new row at the same position; a key another row has leaves one row and one entry.
TEST_F(ConfigurationTree, EditsFollowTheKeys)
{
    add({hm::ePIG_Gray, hm::eWholeImage});
    add({hm::ePIG_Gray, hm::eCross});
    add({hm::ePIG_Gray, hm::eRectangle, 1, 1});
    const QStringList before = keys();

    edit(1, {hm::ePIG_Gray, hm::eCross});
    EXPECT_EQ(keys(), before);

    edit(1, {hm::ePIG_Gray, hm::eRectangle, 3, 2});
    ASSERT_EQ(ui().treeWidget->topLevelItemCount(), 3);
    EXPECT_EQ(keys()[0], before[0]);
    EXPECT_EQ(keys()[2], before[2]);
    EXPECT_NE(keys()[1], before[1]);
    EXPECT_EQ(row(1)->text(2), QStringLiteral("Rectangle(7x5)"));
    EXPECT_EQ(hm::gui::lastUsedItem.calcSettings.ctrParams.value("hw").toInt(), 3);

    edit(0, {hm::ePIG_Gray, hm::eRectangle, 1, 1});
    EXPECT_EQ(ui().treeWidget->topLevelItemCount(), 2);
    EXPECT_EQ(project()->items().size(), 2);
    QStringList shown = keys();
    QStringList stored = projectKeys();
    shown.sort();
    stored.sort();
    EXPECT_EQ(shown, stored);
}

TEST_F(ConfigurationTree, DoubleClickEditsAndRemoveKeepsTheFilesOnDisk)
{
    add({hm::ePIG_Gray, hm::eWholeImage});
    AnswerEntropyDlg({hm::ePIG_Gray, hm::eCross});
    ui().treeWidget->setCurrentItem(row(0));
    emit ui().treeWidget->itemDoubleClicked(row(0), 0);
    EXPECT_EQ(row(0)->text(2), QStringLiteral("Cross"));

    const QString sub = dir + QLatin1Char('/') + row(0)->key();
    ASSERT_TRUE(QDir().mkpath(sub));
    QFile kept(sub + QStringLiteral("/kept.mat"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    select(0);
    ui().btRemove->click();
    EXPECT_EQ(ui().treeWidget->topLevelItemCount(), 0);
    EXPECT_TRUE(project()->items().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(sub + QStringLiteral("/kept.mat")));
    EXPECT_FALSE(ui().btStart->isEnabled());
}

// Start with the unknown depth and detection off runs a detection first; when that finds
// nothing the run is refused with the message.
TEST_F(ConfigurationTree, StartWithAnUnknownDepth)
{
    add({hm::ePIG_Gray, hm::eWholeImage});
    ui().checkSaveMatlab->click();
    ui().checkAutoDetectColorDepth->click();  // off
    ui().comboColorDepth->setCurrentIndex(0); // the unknown entry
    for (const char* name : {"g0.png", "g1.png"})
        ASSERT_TRUE(QFile::remove(dir + QLatin1Char('/') + QLatin1String(name)));
    const int detections =
        protocolLines().filter(QStringLiteral("Detecting color bit depth...")).size();
    QString error;
    AnswerMessageBox(&error);
    QMetaObject::invokeMethod(dialog.get(), "onStart");
    EXPECT_EQ(protocolLines().filter(QStringLiteral("Detecting color bit depth...")).size(),
              detections + 1);
    EXPECT_EQ(error, QStringLiteral("Cannot start the calculation. Unknown color bit depth."));
}

// Half sizes as large as a configuration file may hold them: the row shows the true sides.
TEST_F(ConfigurationTree, LargeStoredWindowsShowTheirTrueSides)
{
    const struct {
        hm::CalculationType type;
        int first; // half width or half axis a
        int second;
        const char* text;
    } windows[] = {
        {hm::eRectangle, 1073741824, 2, "Rectangle(2147483649x5)"},
        {hm::eRectangle, -1073741825, 0, "Rectangle(-2147483649x1)"},
        {hm::eEllipse, 2147483647, 1073741823, "Ellipse(4294967295x2147483647; 0)"},
    };
    const QString large = makeFolder(QStringLiteral("large"));
    WriteImage(large + QStringLiteral("/g.png"), 8, 6, 1, zv::eUInt8,
               [](int x, int y, int) { return unsigned(x + y); });
    hm::Project stored(large);
    for (const auto& w : windows) {
        hm::ProjectItem item;
        item.calcParams.entType = hm::ePIG_Gray;
        item.calcSettings.calcType = w.type;
        const bool rectangle = w.type == hm::eRectangle;
        item.calcSettings.ctrParams.insert(
            rectangle ? hm::param::kHalfWidth : hm::param::kHalfAxisA, w.first);
        item.calcSettings.ctrParams.insert(
            rectangle ? hm::param::kHalfHeight : hm::param::kHalfAxisB, w.second);
        if (!rectangle)
            item.calcSettings.ctrParams.insert(hm::param::kPhi, 0.0);
        const QString key = hm::Project::suggestItemSubdir(item.calcParams, item.calcSettings);
        ASSERT_TRUE(QDir().mkpath(large + QLatin1Char('/') + key));
        ASSERT_TRUE(hm::ProjectItem::save(large + QLatin1Char('/') + key, item));
        ASSERT_TRUE(stored.addNewItem(key, item));
    }
    ASSERT_TRUE(stored.save());

    chooseFolder(large);
    ASSERT_EQ(ui().treeWidget->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(row(i)->text(2), QLatin1String(windows[i].text)) << i;
}

// After a run, a configuration edited into new parameters and one added from it as the
// template have computed nothing: the next run, which skips processed configurations, computes
// both.
TEST_F(ConfigurationTree, EditedAndAddedConfigurationsRunAfterARun)
{
    ui().checkSaveMatlab->click();
    add({hm::ePIG_Gray, hm::eWholeImage});
    ui().btStart->click();
    ASSERT_EQ(processedRows(), QList<int>{0});

    edit(0, {hm::ePIG_Gray, hm::eWholeImage, 0, 0, -1, 0.5});
    add({hm::ePIG_Gray, hm::eCross});
    ASSERT_EQ(keys(), (QStringList{"PIG_Gray-Whole-(0.5000)", "PIG_Gray-Cross-(0.5000)"}));
    EXPECT_EQ(processedRows(), QList<int>());
    EXPECT_EQ(row(0)->state(), 0);
    EXPECT_EQ(row(1)->state(), 0);

    ASSERT_TRUE(ui().checkNoProcessed->isChecked());
    ui().btStart->click();
    EXPECT_EQ(processedRows(), (QList<int>{0, 1}));
    for (int i = 0; i < 2; ++i) {
        const QStringList files = hemtreltest::Entries(dir + QLatin1Char('/') + keys()[i]);
        EXPECT_TRUE(files.contains(QStringLiteral("g0_PIG.mat")) &&
                    files.contains(QStringLiteral("g1_PIG.mat")))
            << files.join(' ').toStdString();
    }
    EXPECT_TRUE(protocolLines().filter(QStringLiteral("No calculation params passed.")).isEmpty());
}

// Editing a configuration into the key of another leaves that one's own record of processed
// files, whatever the edited one had.
TEST_F(ConfigurationTree, EditIntoAnExistingKeyKeepsThatConfigurationsRecord)
{
    ui().checkSaveMatlab->click();
    add({hm::ePIG_Gray, hm::eWholeImage});
    add({hm::ePIG_Gray, hm::eCross});
    ui().btStart->click();
    add({hm::ePIG_Gray, hm::eRectangle, 1, 1});
    ASSERT_EQ(processedRows(), (QList<int>{0, 1}));

    const QStringList before = keys(); // whole image, cross, rectangle

    // A processed one into the key of one not run yet.
    edit(0, {hm::ePIG_Gray, hm::eRectangle, 1, 1});
    ASSERT_EQ(keys(), (QStringList{before[1], before[2]}));
    EXPECT_EQ(row(1)->state(), 0);
    EXPECT_TRUE(project()->item(before[2])->processedFiles.isEmpty());

    // The one not run yet into the key of a processed one.
    edit(1, {hm::ePIG_Gray, hm::eCross});
    ASSERT_EQ(keys(), QStringList{before[1]});
    EXPECT_EQ(processedRows(), QList<int>{0});
}

// Stop pressed when the run's thread has ended but its end has not yet reached the progress
// dialog: the dialog closes, and the run's records still reach the rows.
TEST_F(ConfigurationTree, StopAsTheRunEndsKeepsItsRecords)
{
    ui().checkSaveMatlab->click();
    add({hm::ePIG_Gray, hm::eWholeImage});
    add({hm::ePIG_Gray, hm::eCross});
    hm::Worker& worker = hm::gui::MainDlgProbe::worker(*dialog);
    // The worker's end waits in its thread, before it is queued for the progress dialog (this
    // connection comes first), until Stop has been handled and the run start has returned.
    QSemaphore ended, resume;
    const QMetaObject::Connection hold = QObject::connect(
        &worker, &QThread::finished, &worker,
        [&] {
            ended.release();
            resume.acquire();
        },
        Qt::DirectConnection);
    bool stopped = false;
    WhenModal<hm::gui::ProgressDlg>([&](hm::gui::ProgressDlg* progress) {
        ended.acquire();
        EXPECT_FALSE(worker.isRunning());
        progress->findChild<QPushButton*>(QStringLiteral("btStop"))->click();
        stopped = !progress->isVisible();
    });
    ui().btStart->click();
    resume.release();
    EXPECT_TRUE(worker.wait(60000));
    QObject::disconnect(hold);

    EXPECT_TRUE(stopped);
    EXPECT_EQ(processedRows(), (QList<int>{0, 1}));
    // The held end arrives when the dialog has gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(processedRows(), (QList<int>{0, 1}));
}

} // namespace
