#include "maindlgtest.h"

#include "hemtrel/appsettings.h"
#include "hemtrel/hmtreewidgetitem.h"
#include "hemtrel/optionsdlg.h"
#include "hemtrel/progressdlg.h"

#include "hm_api/engine/calculators/factory.h"
#include "hm_api/engine/plugins/hmplugin.h"
#include "hm_api/engine/plugins/pluginloader.h"
#include "hm_api/project/worker.h"
#include "zvgui/services/stylemanager.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>

namespace {

using namespace hemtreltest;
using hm::gui::MainDlgProbe;

// What a file holds after the MAT header's text (which carries the time it was written).
QByteArray MatBody(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll().mid(116);
}

// Entries with their modification times, to tell a folder that was not touched.
QStringList Stamps(const QString& dir)
{
    QStringList out;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files, QDir::Name))
        out.append(info.fileName() + QLatin1Char('@') +
                   QString::number(info.lastModified().toMSecsSinceEpoch()));
    return out;
}

class WholeRoad : public MainDlgTest
{
protected:
    void SetUp() override
    {
        hm::gui::AppSettings::instance()->autoDetectColorDepth = true;
        hm::gui::AppSettings::instance()->logarithmBase = 2.0;
        MainDlgTest::SetUp();
    }

    QString rgbFolder(const QString& name, int count, int w, int h)
    {
        const QString dir = makeFolder(name);
        for (int i = 0; i < count; ++i)
            WriteImage(dir + QStringLiteral("/img%1.png").arg(i), w, h, 3, zv::eUInt8,
                       [i](int x, int y, int c) {
                           return unsigned(x * 37 + y * 11 + c * 70 + i * 29) % 256;
                       });
        return dir;
    }
    void add(const Configuration& c)
    {
        AnswerEntropyDlg(c);
        ui().btAdd->click();
    }
    hm::gui::HMTreeWidgetItem* row(int i)
    {
        return static_cast<hm::gui::HMTreeWidgetItem*>(ui().treeWidget->topLevelItem(i));
    }
};

// One run from folder to result files, as a user does it; the program's files equal those of
// the same configurations run through the library directly, and a second run with "Do not
// process already processed files" runs nothing.
TEST_F(WholeRoad, FolderConfigurationsRunAndRerun)
{
    // In the program's own scheme, for the guide's picture.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    zv::CxStyleManager::instance().setStyle(app, zv::CxStyleManager::DarkGray);
    const QString dir = rgbFolder(QStringLiteral("road"), 3, 40, 30);
    chooseFolder(dir);
    ui().checkSaveImages->click();
    ui().checkSaveMatlab->click();
    add({hm::ePIG_RGB, hm::eWholeImage});
    add({hm::ePDG_RGB, hm::eRectangle, 7, 5});
    ASSERT_EQ(ui().treeWidget->topLevelItemCount(), 2);
    EXPECT_EQ(row(0)->text(0), QStringLiteral("PIG-RGB"));
    EXPECT_EQ(row(1)->text(0), QStringLiteral("PDG-RGB"));
    EXPECT_EQ(row(1)->text(1), QStringLiteral("1.0000"));
    EXPECT_EQ(row(1)->text(2), QStringLiteral("Rectangle(15x11)"));
    EXPECT_EQ(row(0)->state(), 0);
    ASSERT_TRUE(ui().btStart->isEnabled());

    // The progress dialog's texts while it runs.
    QStringList totals, tasks;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* progress =
                qobject_cast<hm::gui::ProgressDlg*>(QApplication::activeModalWidget())) {
            totals.append(
                progress->findChild<QLabel*>(QStringLiteral("labelProgressTotal"))->text());
            tasks.append(progress->findChild<QLabel*>(QStringLiteral("labelProgressTask"))->text());
        }
    });
    watch.start(0);
    ui().btStart->click();
    watch.stop();
    EXPECT_FALSE(qobject_cast<hm::gui::ProgressDlg*>(QApplication::activeModalWidget()));
    totals.removeDuplicates();
    EXPECT_TRUE(totals.filter(QRegularExpression(QStringLiteral("^Calculation entropy "))).size() >
                0)
        << totals.join('|').toStdString();
    tasks.removeAll(QStringLiteral("TextLabel"));
    EXPECT_FALSE(tasks.isEmpty());

    EXPECT_EQ(row(0)->state(), 2);
    EXPECT_EQ(row(1)->state(), 2);
    const QString pig = dir + QStringLiteral("/PIG_RGB-Whole-(1.0000)");
    const QString pdg = dir + QStringLiteral("/PDG_RGB-Rect(15x11)-(1.0000)");
    EXPECT_EQ(hemtreltest::Entries(pig),
              (QStringList{"PIE.mat", "hmsettings.xml", "img0_PIG.mat", "img0_PIG.tif",
                           "img1_PIG.mat", "img1_PIG.tif", "img2_PIG.mat", "img2_PIG.tif"}));
    EXPECT_EQ(hemtreltest::Entries(pdg),
              (QStringList{"PDGE.mat", "hmsettings.xml", "img0_PDG(+).tif", "img0_PDG(-).tif",
                           "img0_PDG.mat", "img1_PDG(+).tif", "img1_PDG(-).tif", "img1_PDG.mat"}));

    // The same two configurations through the library, on a copy of the inputs.
    const QString direct = makeFolder(QStringLiteral("direct"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(QFile::copy(dir + QStringLiteral("/img%1.png").arg(i),
                                direct + QStringLiteral("/img%1.png").arg(i)));
    hm::Worker::WorkerParams params;
    params.inputDir = direct + QLatin1Char('/');
    params.inputFiles = QStringList{"img0.png", "img1.png", "img2.png"};
    params.preprocessing.imageType = hm::eImageRGBOrGray;
    params.preprocessing.colorBitDepth = 8;
    params.preprocessing.inputDataType = zv::eUInt8;
    params.preprocessing.scaledColorBitDepth = -1;
    hm::CalculationParams pigParams;
    pigParams.entType = hm::ePIG_RGB;
    pigParams.formulaParams.insert(QStringLiteral("alpha"), 1.0);
    pigParams.calcG1G2Separated = false;
    hm::CalculationParams pdgParams = pigParams;
    pdgParams.entType = hm::ePDG_RGB;
    hm::CalculatorSettings whole;
    hm::CalculatorSettings rectangle;
    rectangle.calcType = hm::eRectangle;
    rectangle.ctrParams.insert(QStringLiteral("hw"), 7);
    rectangle.ctrParams.insert(QStringLiteral("hh"), 5);
    params.configurations = {{whole, pigParams}, {rectangle, pdgParams}};
    params.exportMatChannelsBayer = false;
    params.reverseMatRows = false;
    hm::Worker worker;
    worker.start(params, nullptr, nullptr);
    ASSERT_TRUE(worker.wait(300000));
    for (const auto& sub :
         {QStringLiteral("PIG_RGB-Whole-(1.0000)"), QStringLiteral("PDG_RGB-Rect(15x11)-(1.0000)")})
        for (const QString& name : QDir(dir + QLatin1Char('/') + sub).entryList({"*.mat"})) {
            const QString mine = dir + QLatin1Char('/') + sub + QLatin1Char('/') + name;
            const QString theirs = direct + QLatin1Char('/') + sub + QLatin1Char('/') + name;
            EXPECT_EQ(MatBody(mine), MatBody(theirs)) << name.toStdString();
        }

    // Everything is processed: the next run leaves every folder as it is.
    const QStringList before = Stamps(pig) + Stamps(pdg);
    ASSERT_TRUE(ui().checkNoProcessed->isChecked());
    ui().btStart->click();
    EXPECT_EQ(Stamps(pig) + Stamps(pdg), before);
    EXPECT_EQ(row(0)->state(), 2);

    // The main window after a run, for the guide.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty()) {
        dialog->show();
        QCoreApplication::processEvents();
        dialog->grab().save(QDir(shots).filePath(QStringLiteral("hemtrel-after-run.png")));
    }
    zv::CxStyleManager::instance().setStyle(app, zv::CxStyleManager::Dark);
}

// Configurations added, edited and removed before, during and after a run: the rows follow
// their keys, whatever the project's list does meanwhile.
TEST_F(WholeRoad, RowsChangedAroundARun)
{
    const QString dir = rgbFolder(QStringLiteral("busy"), 3, 600, 500);
    chooseFolder(dir);
    ui().checkSaveMatlab->click();
    add({hm::ePIG_RGB, hm::eRectangle, 9, 9});
    add({hm::ePIG_RGB, hm::eWholeImage});
    add({hm::ePIG_RGB, hm::eCross});

    // While the run goes: add one, edit the first into a new key, remove the last.
    bool changed = false;
    WhenModal<hm::gui::ProgressDlg>([&](hm::gui::ProgressDlg*) {
        AnswerEntropyDlg({hm::ePIG_RGB, hm::eRectangle, 3, 2});
        QMetaObject::invokeMethod(dialog.get(), "onAdd");
        ui().treeWidget->setCurrentItem(row(0));
        AnswerEntropyDlg({hm::ePIG_RGB, hm::eRectangle, 4, 4});
        QMetaObject::invokeMethod(dialog.get(), "onEdit");
        ui().treeWidget->setCurrentItem(row(2));
        QMetaObject::invokeMethod(dialog.get(), "onRemove");
        changed = true;
    });
    ui().btStart->click();
    EXPECT_TRUE(changed);

    // Every row names a configuration of the project; its texts come from it.
    for (int i = 0; i < ui().treeWidget->topLevelItemCount(); ++i) {
        ASSERT_NE(row(i)->item(), nullptr) << row(i)->key().toStdString();
        EXPECT_EQ(row(i)->item(), project()->item(row(i)->key()));
    }
    // After the run: edit and remove again.
    ui().treeWidget->setCurrentItem(row(0));
    emit ui().treeWidget->itemClicked(row(0), 0);
    AnswerEntropyDlg({hm::ePIG_RGB, hm::eRectangle, 5, 5});
    ui().btEdit->click();
    ui().treeWidget->setCurrentItem(row(1));
    emit ui().treeWidget->itemClicked(row(1), 0);
    ui().btRemove->click();
    for (int i = 0; i < ui().treeWidget->topLevelItemCount(); ++i)
        EXPECT_NE(row(i)->item(), nullptr);
}

#ifdef QUILLAINE_GPU_PLUGIN
// The GPU plug-in lies beside the program. Without a driver it loads, says why in the
// protocol and is dropped: no GPU calculator, no settings tab, cross runs on the processor.
TEST_F(WholeRoad, GpuPluginWithoutADriverLeavesTheProcessorToCalculate)
{
    const QStringList start = protocolLines();
    if (!start.filter(QStringLiteral("CUDA devices count:")).isEmpty())
        GTEST_SKIP() << "this machine has a CUDA driver";
    EXPECT_EQ(start
                  .filter(QRegularExpression(
                      QStringLiteral("\\]: cuInit\\(\\) failed with error: \\d+$")))
                  .size(),
              1)
        << start.join('|').toStdString();
    for (hm::CxHMPlugin* plugin : hm::LoadedPlugins())
        EXPECT_NE(plugin->name(), QStringLiteral("Plugin CUDA"));
    EXPECT_FALSE(hm::Factory::availableCalculators(hm::eCross, hm::eHistogram).contains(hm::eCUDA));

    WhenModal<hm::gui::OptionsDlg>([](hm::gui::OptionsDlg* options) {
        auto* tabs = options->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        ASSERT_TRUE(tabs);
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_NE(tabs->tabText(i), QStringLiteral("Plugin CUDA"));
        options->reject();
    });
    ui().btSettings->click();

    chooseFolder(rgbFolder(QStringLiteral("gpu"), 2, 12, 9));
    add({hm::ePIG_RGB, hm::eCross});
    ASSERT_TRUE(ui().btStart->isEnabled());
    ui().btStart->click();
    EXPECT_EQ(row(0)->state(), 2);
    EXPECT_EQ(protocolLines().filter(QStringLiteral("device: CPU.")).size(), 1)
        << protocolLines().join('|').toStdString();
    EXPECT_TRUE(protocolLines().filter(QStringLiteral("device: CUDA")).isEmpty());
}
#endif

} // namespace
