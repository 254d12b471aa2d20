#include "maindlgtest.h"

#include "hemtrel/appsettings.h"
#include "hemtrel/hmtreewidgetitem.h"

#include "testsupport/filesizelimit.h"

#include <QHeaderView>
#include <QProgressDialog>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using namespace hemtreltest;
using hm::gui::MainDlgProbe;

// Entries of a combo box as (text, data) pairs.
QList<QPair<QString, QVariant>> Entries(QComboBox* combo)
{
    QList<QPair<QString, QVariant>> out;
    for (int i = 0; i < combo->count(); ++i)
        out.append({combo->itemText(i), combo->itemData(i)});
    return out;
}

// Lines of the protocol without their time stamps.
QStringList Messages(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out.append(line.section(QStringLiteral("]: "), 1));
    return out;
}

// A sample that varies over the image so that no two images are alike.
SampleFn Ramp(unsigned top, unsigned seed)
{
    return [top, seed](int x, int y, int c) {
        return (unsigned(x * 97 + y * 31 + c * 5) + seed * 11) % (top + 1);
    };
}

// The file's bytes, printed as text when they differ.
std::string ReadAll(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return f.readAll().toStdString();
}

class MainDlgWindow : public MainDlgTest
{
protected:
    void SetUp() override
    {
        hm::gui::AppSettings::instance()->autoDetectColorDepth = true;
        MainDlgTest::SetUp();
    }

    void setAutoDetect(bool on)
    {
        if (ui().checkAutoDetectColorDepth->isChecked() != on)
            ui().checkAutoDetectColorDepth->click();
    }

    QString rgbFolder(int count = 3)
    {
        const QString dir = makeFolder(QStringLiteral("rgb"));
        for (int i = 0; i < count; ++i)
            WriteImage(dir + QStringLiteral("/img%1.png").arg(i), 24, 16, 3, zv::eUInt8,
                       Ramp(255, unsigned(i)));
        return dir;
    }
    // One channel of 16-bit samples whose largest value needs 12 bits.
    QString twelveBitFolder(const QString& name)
    {
        const QString dir = makeFolder(name);
        WriteImage(dir + QStringLiteral("/a.tif"), 64, 48, 1, zv::eUInt16, Ramp(4095, 1));
        WriteImage(dir + QStringLiteral("/b.tif"), 64, 48, 1, zv::eUInt16, Ramp(1000, 2));
        return dir;
    }
    // One channel whose largest sample needs bits: bytes up to 8 bits, else 16-bit samples.
    QString depthFolder(const QString& name, int bits)
    {
        const QString dir = makeFolder(name);
        const unsigned top = (1u << bits) - 1;
        for (unsigned i = 0; i < 2; ++i) {
            const SampleFn ramp = Ramp(top, i);
            WriteImage(dir + QStringLiteral("/%1.tif").arg(i), 64, 48, 1,
                       bits <= 8 ? zv::eUInt8 : zv::eUInt16, [ramp, top](int x, int y, int c) {
                           return x == 0 && y == 0 ? top : ramp(x, y, c);
                       });
        }
        return dir;
    }
    // A matrix of doubles first by name, then an 8-bit picture: the detection finds 8 bits, the
    // preview is deeper, and the folder does not open.
    QString folderThatDoesNotOpen(const QString& name, const QByteArray& matrix)
    {
        const QString dir = makeFolder(name);
        WriteText(dir + QStringLiteral("/a.txt"), matrix);
        WriteImage(dir + QStringLiteral("/b.png"), 32, 24, 1, zv::eUInt8, Ramp(255, 1));
        return dir;
    }
    // A settings file written by the library, with that depth and sample type; more sets the
    // rest.
    QString settingsFile(const QString& name, int bits, zv::ExImageDataType type,
                         const std::function<void(hm::Project&)>& more = nullptr)
    {
        hm::Project source;
        source.preprocessing.colorBitDepth = bits;
        source.preprocessing.inputDataType = type;
        source.savedItems = hm::eMatFiles;
        if (more)
            more(source);
        const QString file = path(name);
        EXPECT_TRUE(source.saveSettings(file)) << file.toStdString();
        return file;
    }
    // Settings loaded, then saved through the window as saved; the bytes written.
    std::string loadAndSave(const QString& settings, const QString& saved)
    {
        AnswerFileDialog(settings);
        ui().btLoadSettings->click();
        AnswerFileDialog(saved);
        ui().btSaveSettings->click();
        return ReadAll(saved);
    }
};

// The depth and sample type a settings file holds, read back by the library.
std::pair<int, int> DepthAndType(const QString& file)
{
    hm::Project read;
    QString error;
    EXPECT_TRUE(read.loadSettings(file, &error)) << error.toStdString();
    return {read.preprocessing.colorBitDepth, read.preprocessing.inputDataType};
}

TEST_F(MainDlgWindow, FreshWindowBeforeAnyFolder)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quillaine"));
    EXPECT_EQ(dialog->size(), QSize(665, 662));
    EXPECT_FALSE(ui().groupPreprocessing->isEnabled());
    EXPECT_FALSE(ui().groupOutput->isEnabled());
    EXPECT_FALSE(ui().btStart->isEnabled());
    EXPECT_FALSE(ui().btStart->icon().isNull());
    EXPECT_FALSE(ui().btSaveSettings->isEnabled());
    EXPECT_TRUE(ui().checkAutoDetectColorDepth->isChecked());
    EXPECT_FALSE(ui().comboColorDepth->isEnabled());
    EXPECT_EQ(ui().comboColorDepth->currentText(), QStringLiteral("Uknown color depth"));
    EXPECT_FALSE(ui().lbScaleColorDepth->isVisibleTo(dialog.get()));
    EXPECT_FALSE(ui().cbScaleColorDepth->isVisibleTo(dialog.get()));
    EXPECT_TRUE(ui().checkNoProcessed->isChecked());
    EXPECT_TRUE(ui().checkCalcPIE->isChecked());
    EXPECT_TRUE(ui().checkCalcPIED->isChecked());
    EXPECT_TRUE(ui().chkGreenSeparated->isChecked());
    EXPECT_FALSE(ui().checkRemoveZero->isChecked());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);

    const QStringList lines = protocolLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[.+\\]: QUIL 2\\.0\\.39 \\(64bit\\)$"))
                    .match(lines.first())
                    .hasMatch())
        << lines.first().toStdString();
}

TEST_F(MainDlgWindow, CombosAreFilledWithTheirEntries)
{
    using Entry = QPair<QString, QVariant>;
    EXPECT_EQ(Entries(ui().comboImageType), (QList<Entry>{{"RGB or Gray", 0}, {"RAW", 1}}));
    EXPECT_EQ(Entries(ui().ComboBayerGrid),
              (QList<Entry>{{"BGGR", 0}, {"RGGB", 1}, {"GRBG", 3}, {"GBRG", 2}}));
    for (int i = 0; i < ui().ComboBayerGrid->count(); ++i)
        EXPECT_FALSE(ui().ComboBayerGrid->itemIcon(i).isNull()) << i;
    EXPECT_EQ(Entries(ui().comboOutputFormat),
              (QList<Entry>{
                  {"*.tif", "*.tif"}, {"*.jpg", "*.jpg"}, {"*.png", "*.png"}, {"*.bmp", "*.bmp"}}));
    EXPECT_EQ(Entries(ui().comboColorDepth), (QList<Entry>{{"Uknown color depth", 13},
                                                           {"1bit", 0},
                                                           {"8bit", 1},
                                                           {"9bit", 2},
                                                           {"10bit", 3},
                                                           {"11bit", 4},
                                                           {"12bit", 5},
                                                           {"13bit", 6},
                                                           {"14bit", 7},
                                                           {"15bit", 8},
                                                           {"16bit", 9},
                                                           {"32bit (uint32)", 10},
                                                           {"32bit (float)", 11},
                                                           {"64bit (double)", 12}}));
    EXPECT_EQ(Entries(ui().cbScaleColorDepth), (QList<Entry>{{"No scale", -1},
                                                             {"8bit", 1},
                                                             {"9bit", 2},
                                                             {"10bit", 3},
                                                             {"11bit", 4},
                                                             {"12bit", 5},
                                                             {"13bit", 6},
                                                             {"14bit", 7},
                                                             {"15bit", 8},
                                                             {"16bit", 9}}));
    EXPECT_EQ(ui().comboImageType->currentText(), QStringLiteral("RGB or Gray"));
    EXPECT_EQ(ui().ComboBayerGrid->currentText(), QStringLiteral("BGGR"));
    EXPECT_EQ(ui().cbScaleColorDepth->currentText(), QStringLiteral("No scale"));
}

// Chosen through the folder dialog: the groups open, the depth is found with the detection's
// lines, and the folder gets nothing but the project file.
TEST_F(MainDlgWindow, RgbFolderIsDetectedAsEightBit)
{
    const QString dir = rgbFolder();
    chooseFolder(dir);

    EXPECT_EQ(ui().editDirectory->text(), dir + QLatin1Char('/'));
    EXPECT_EQ(hm::gui::AppSettings::instance()->lastInputDir, dir + QLatin1Char('/'));
    EXPECT_TRUE(ui().groupPreprocessing->isEnabled());
    EXPECT_TRUE(ui().groupOutput->isEnabled());
    EXPECT_EQ(ui().comboColorDepth->currentText(), QStringLiteral("8bit"));
    EXPECT_FALSE(ui().comboColorDepth->isEnabled());
    EXPECT_FALSE(ui().comboImageType->isEnabled()); // three channels: not a mosaic
    EXPECT_FALSE(ui().ComboBayerGrid->isEnabled());
    EXPECT_TRUE(ui().btAdd->isEnabled());
    EXPECT_FALSE(ui().btStart->isEnabled()); // no configuration yet
    EXPECT_TRUE(ui().btSaveSettings->isEnabled());
    ASSERT_TRUE(project());
    EXPECT_EQ(project()->preprocessing.colorBitDepth, 8);
    EXPECT_EQ(MainDlgProbe::detectedDataType(*dialog), int(zv::eUInt8));

    const QStringList messages = Messages(protocolLines());
    const QStringList expected{"Detecting color bit depth...", "0 of 3 files checked.",
                               "3 of 3 files checked.",        "Done.",
                               "Detected color bit depth: 8.", "Detected image data type: uint8."};
    const int first = messages.indexOf(expected.first());
    ASSERT_GE(first, 0) << messages.join('\n').toStdString();
    EXPECT_EQ(messages.mid(first, expected.size()), expected);

    dialog.reset();
    EXPECT_EQ(hemtreltest::Entries(dir),
              (QStringList{"hmproj.xml", "img0.png", "img1.png", "img2.png"}));
}

TEST_F(MainDlgWindow, TwelveBitsInSixteenBitSamples)
{
    // Detected over the folder.
    chooseFolder(twelveBitFolder(QStringLiteral("auto")));
    EXPECT_EQ(ui().comboColorDepth->currentText(), QStringLiteral("12bit"));
    EXPECT_EQ(project()->preprocessing.colorBitDepth, 12);
    EXPECT_TRUE(
        Messages(protocolLines()).contains(QStringLiteral("Detected image data type: uint16.")));

    // Taken from the first image while detection is off: the combo is the user's to change.
    setAutoDetect(false);
    EXPECT_FALSE(hm::gui::AppSettings::instance()->autoDetectColorDepth);
    chooseFolder(twelveBitFolder(QStringLiteral("manual")));
    EXPECT_EQ(ui().comboColorDepth->currentText(), QStringLiteral("12bit"));
    EXPECT_EQ(ui().comboColorDepth->currentData().toInt(), 5);
    EXPECT_TRUE(ui().comboColorDepth->isEnabled());
    EXPECT_EQ(project()->preprocessing.colorBitDepth, 12);
    EXPECT_EQ(MainDlgProbe::previewImage(*dialog).width, 64);

    // The unknown entry with detection off: nothing can start, the project holds no depth.
    ui().comboColorDepth->setCurrentIndex(0);
    EXPECT_EQ(project()->preprocessing.colorBitDepth, 0);
}

TEST_F(MainDlgWindow, RawMosaicFolderOffersTheBayerControls)
{
    chooseFolder(twelveBitFolder(QStringLiteral("raw")));
    EXPECT_TRUE(ui().comboImageType->isEnabled()); // one channel: may be a mosaic
    EXPECT_FALSE(ui().ComboBayerGrid->isEnabled());
    EXPECT_FALSE(ui().chkGreenSeparated->isEnabled());

    ui().comboImageType->setCurrentIndex(ui().comboImageType->findData(1));
    EXPECT_TRUE(ui().ComboBayerGrid->isEnabled());
    EXPECT_TRUE(ui().chkGreenSeparated->isEnabled());
    ui().ComboBayerGrid->setCurrentIndex(ui().ComboBayerGrid->findData(int(zv::eGRBG)));

    dialog.reset();
    const hm::Project saved(path(QStringLiteral("raw")));
    EXPECT_EQ(saved.preprocessing.imageType, hm::eImageBayerRaw);
    EXPECT_EQ(saved.preprocessing.bayerGrid, zv::eGRBG);
    EXPECT_EQ(saved.preprocessing.colorBitDepth, 12);
    EXPECT_EQ(saved.preprocessing.inputDataType, int(zv::eUInt16));
    EXPECT_EQ(saved.preprocessing.scaledColorBitDepth, -1);
}

// Cancelling the detection switches automatic detection off and keeps what was found so far,
// which a later detection shows instead of reading the folder again; switching detection on
// reads it anew.
TEST_F(MainDlgWindow, CancelledDetectionAndANewOne)
{
    const QString dir = makeFolder(QStringLiteral("many"));
    for (int i = 0; i < 40; ++i)
        WriteImage(dir + QStringLiteral("/m%1.png").arg(i, 2, 10, QLatin1Char('0')), 64, 64, 1,
                   zv::eUInt8, Ramp(255, unsigned(i)));
    // Cancelled once the scan has read its first file, as a user would.
    std::function<void(QProgressDialog*)> cancelWhenRunning = [&](QProgressDialog* progress) {
        if (progress->value() > 0)
            progress->findChild<QPushButton*>()->click();
        else
            WhenModal<QProgressDialog>(cancelWhenRunning);
    };
    WhenModal<QProgressDialog>(cancelWhenRunning);
    chooseFolder(dir);
    EXPECT_FALSE(ui().checkAutoDetectColorDepth->isChecked());
    EXPECT_TRUE(ui().comboColorDepth->isEnabled());
    QStringList messages = Messages(protocolLines());
    EXPECT_TRUE(messages.contains(QStringLiteral("Failed.")));
    EXPECT_FALSE(messages.contains(QStringLiteral("Detected color bit depth: 8.")));
    EXPECT_EQ(MainDlgProbe::detectedColorDepth(*dialog), 8);
    EXPECT_EQ(messages.count(QStringLiteral("Detecting color bit depth...")), 1);

    ui().checkAutoDetectColorDepth->click();
    messages = Messages(protocolLines());
    EXPECT_EQ(messages.count(QStringLiteral("Detecting color bit depth...")), 2);
    EXPECT_TRUE(messages.contains(QStringLiteral("Detected color bit depth: 8.")));
    EXPECT_EQ(messages.last(), QStringLiteral("Detected image data type: uint8."));
    EXPECT_EQ(ui().comboColorDepth->currentText(), QStringLiteral("8bit"));
    EXPECT_EQ(project()->preprocessing.colorBitDepth, 8);
}

// A matrix of numbers is an image of doubles: no mosaic, its depth the double entry.
TEST_F(MainDlgWindow, DoublePreviewOffersNoImageType)
{
    setAutoDetect(false);
    const QString dir = makeFolder(QStringLiteral("doubles"));
    WriteText(dir + QStringLiteral("/m.txt"), "0.5,1.5\n2.5,3.5\n");
    chooseFolder(dir);
    EXPECT_EQ(MainDlgProbe::previewImage(*dialog).dataType, zv::eDouble);
    EXPECT_FALSE(ui().comboImageType->isEnabled());
    EXPECT_FALSE(ui().ComboBayerGrid->isEnabled());
    EXPECT_EQ(ui().comboColorDepth->currentText(), QStringLiteral("64bit (double)"));
}

// The output and channel choices as one table over their conditions: image type, MAT export,
// green channels separated, and the two export forms before the update.
TEST_F(MainDlgWindow, ChannelOptionsFollowTheirConditions)
{
    chooseFolder(twelveBitFolder(QStringLiteral("rules")));
    const struct {
        int imageType;
        bool matlab, green, separated, bayer;
        bool bayerEnabled, separatedAfter, greenEnabled;
    } rows[] = {
        // RGB or grey: the raw form is never offered, the separated form always chosen.
        {0, true, true, false, true, false, true, false},
        {0, false, false, false, false, false, true, false},
        // Raw: the raw form needs MAT export and separated greens.
        {1, true, true, false, true, true, false, true},
        {1, true, false, false, true, false, true, true},
        {1, false, true, false, false, false, true, true},
        {1, true, false, true, false, false, true, true},
    };
    for (const auto& r : rows) {
        ui().comboImageType->setCurrentIndex(ui().comboImageType->findData(r.imageType));
        ui().checkSaveMatlab->setChecked(r.matlab);
        ui().chkGreenSeparated->setChecked(r.green);
        ui().chkChannelsSeparated->setChecked(r.separated);
        ui().chkChannelsBayer->setChecked(r.bayer);
        MainDlgProbe::updateUi(*dialog);
        const auto row = ::testing::Message()
                         << r.imageType << r.matlab << r.green << r.separated << r.bayer;
        EXPECT_EQ(ui().chkChannelsBayer->isEnabled(), r.bayerEnabled) << row;
        EXPECT_EQ(ui().chkChannelsSeparated->isChecked(), r.separatedAfter) << row;
        EXPECT_EQ(ui().chkGreenSeparated->isEnabled(), r.greenEnabled) << row;
        EXPECT_EQ(ui().chkChannelsSeparated->isEnabled(), r.matlab) << row;
    }

    // While MAT export is on, one of its two forms stays chosen.
    ui().comboImageType->setCurrentIndex(ui().comboImageType->findData(1));
    ui().checkSaveMatlab->setChecked(true);
    ui().chkGreenSeparated->setChecked(true);
    ui().chkChannelsBayer->setChecked(false);
    ui().chkChannelsSeparated->setChecked(true);
    MainDlgProbe::updateUi(*dialog);
    ui().chkChannelsSeparated->click();
    EXPECT_FALSE(ui().chkChannelsSeparated->isChecked());
    EXPECT_TRUE(ui().chkChannelsBayer->isChecked());
    ui().chkChannelsBayer->click();
    EXPECT_TRUE(ui().chkChannelsSeparated->isChecked());
    // Green channels together: the raw form goes and the separated form is chosen.
    ui().chkChannelsSeparated->click();
    ui().chkGreenSeparated->click();
    EXPECT_FALSE(ui().chkChannelsBayer->isEnabled());
    EXPECT_TRUE(ui().chkChannelsSeparated->isChecked());
    // Unchecking the separated form while the raw one is disabled checks it again.
    ui().chkChannelsSeparated->click();
    EXPECT_TRUE(ui().chkChannelsSeparated->isChecked());
}

TEST_F(MainDlgWindow, StartNeedsConfigurationsAnOutputAndAKnownDepth)
{
    setAutoDetect(false);
    chooseFolder(twelveBitFolder(QStringLiteral("start")));
    const struct {
        bool row, images, matlab, pie, pied, autoDetect;
        int depthIndex;
        bool enabled;
    } rows[] = {
        {true, true, false, false, false, false, 5, true},
        {false, true, true, true, true, false, 5, false},
        {true, false, false, false, false, false, 5, false},
        {true, false, true, false, false, false, 5, true},
        {true, false, false, true, false, false, 5, true},
        {true, false, false, false, true, false, 5, true},
        {true, true, true, true, true, false, 13, false},
        {true, true, true, true, true, true, 13, true},
    };
    for (const auto& r : rows) {
        ui().treeWidget->clear();
        if (r.row)
            new QTreeWidgetItem(ui().treeWidget);
        ui().checkSaveImages->setChecked(r.images);
        ui().checkSaveMatlab->setChecked(r.matlab);
        ui().checkCalcPIE->setChecked(r.pie);
        ui().checkCalcPIED->setChecked(r.pied);
        ui().checkAutoDetectColorDepth->setChecked(r.autoDetect);
        ui().comboColorDepth->setCurrentIndex(ui().comboColorDepth->findData(r.depthIndex));
        MainDlgProbe::updateUi(*dialog);
        EXPECT_EQ(ui().btStart->isEnabled(), r.enabled)
            << r.row << r.images << r.matlab << r.pie << r.pied << r.autoDetect << r.depthIndex;
        EXPECT_EQ(ui().comboOutputFormat->isEnabled(), r.images);
    }
    ui().treeWidget->clear();
}

TEST_F(MainDlgWindow, CropMarginsStayInsideThePreview)
{
    setAutoDetect(false);
    const QString dir = makeFolder(QStringLiteral("crop"));
    WriteImage(dir + QStringLiteral("/a.png"), 640, 480, 1, zv::eUInt8, Ramp(255, 0));
    chooseFolder(dir);
    EXPECT_FALSE(ui().spinCropLeft->isEnabled());
    ui().checkCrop->click();
    for (QWidget* w :
         {static_cast<QWidget*>(ui().spinCropLeft), static_cast<QWidget*>(ui().labelCropBottom),
          static_cast<QWidget*>(ui().spinCropBottom)})
        EXPECT_TRUE(w->isEnabled());
    ui().spinCropLeft->setValue(100);
    EXPECT_EQ(ui().spinCropRight->maximum(), 540);
    EXPECT_EQ(ui().spinCropLeft->maximum(), 640);
    ui().spinCropTop->setValue(80);
    ui().spinCropBottom->setValue(1000);
    EXPECT_EQ(ui().spinCropBottom->value(), 400);
    EXPECT_EQ(ui().spinCropTop->maximum(), 80);
}

// Images that cannot be read leave the program usable: the depth stays unknown for the user
// to choose, the protocol says why, and the folder gets nothing but the project file.
TEST_F(MainDlgWindow, UnreadableImagesLeaveTheProgramUsable)
{
    const QString dir = makeFolder(QStringLiteral("broken"));
    for (const char* name : {"a.png", "b.tif"})
        WriteText(dir + QLatin1Char('/') + QLatin1String(name), "not an image at all");
    chooseFolder(dir);
    EXPECT_EQ(ui().comboColorDepth->currentText(), QStringLiteral("Uknown color depth"));
    EXPECT_TRUE(ui().comboColorDepth->isEnabled());
    EXPECT_FALSE(ui().checkAutoDetectColorDepth->isChecked());
    EXPECT_TRUE(ui().btChooseDir->isEnabled());
    const QStringList messages = Messages(protocolLines());
    for (const QString& line : {QStringLiteral("Failed to read a.png."), QStringLiteral("Failed."),
                                QStringLiteral("Cannot load the %1.").arg(dir + "/a.png")})
        EXPECT_TRUE(messages.contains(line)) << line.toStdString() << "\n"
                                             << messages.join('\n').toStdString();

    // An empty folder: no images, no project file, and a line that says so.
    const QString empty = makeFolder(QStringLiteral("empty"));
    chooseFolder(empty);
    EXPECT_TRUE(Messages(protocolLines())
                    .contains(QStringLiteral("No input images found in %1/.").arg(empty)));
    EXPECT_FALSE(ui().btAdd->isEnabled());

    dialog.reset();
    EXPECT_EQ(hemtreltest::Entries(dir), (QStringList{"a.png", "b.tif", "hmproj.xml"}));
    EXPECT_TRUE(hemtreltest::Entries(empty).isEmpty());
}

// A folder whose first input is deeper than the depth detected over its pictures does not
// open: the window shows no project, and the folder's own project file stays as it was,
// whether the program ends next or a good folder is chosen first.
TEST_F(MainDlgWindow, FolderThatDoesNotOpenKeepsItsProjectFile)
{
    const struct {
        const char* name;
        bool nextFolder;
    } rows[] = {{"exit", false}, {"next", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (!dialog)
            dialog = std::make_unique<hm::gui::MainDlg>();
        const QString base = QLatin1String(r.name) + QLatin1Char('/');
        const QString a = makeFolder(base + QStringLiteral("a"));
        WriteImage(a + QStringLiteral("/p.png"), 32, 24, 1, zv::eUInt8, Ramp(255, 0));
        const QString b = folderThatDoesNotOpen(base + QStringLiteral("b"), "0.5,1.5\n2.5,3.5\n");
        {
            hm::Project stored(b);
            ASSERT_EQ(stored.inputImages().size(), 2);
            ASSERT_EQ(stored.inputImages().first().first, QStringLiteral("a.txt"));
            stored.preprocessing.crop = true;
            stored.preprocessing.cropLeft = 7;
            ASSERT_TRUE(stored.save());
        }
        const std::string storedB = ReadAll(b + QStringLiteral("/hmproj.xml"));

        chooseFolder(a);
        ASSERT_FALSE(ui().checkCrop->isChecked());
        ui().comboOutputFormat->setCurrentIndex(ui().comboOutputFormat->findData("*.bmp"));
        QString text;
        AnswerMessageBox(&text);
        chooseFolder(b);
        EXPECT_EQ(text, QStringLiteral("Invalid image color bit depth."));
        EXPECT_TRUE(ui().editDirectory->text().isEmpty());
        EXPECT_EQ(ui().treeWidget->topLevelItemCount(), 0);
        EXPECT_FALSE(ui().btAdd->isEnabled());
        EXPECT_FALSE(ui().btStart->isEnabled());
        EXPECT_FALSE(ui().btSaveSettings->isEnabled());
        // The folder left was saved on the change.
        EXPECT_EQ(hm::Project(a).outputFormat, QStringLiteral("bmp"));

        const QString c = path(base + QStringLiteral("c"));
        if (r.nextFolder) {
            makeFolder(base + QStringLiteral("c"));
            WriteImage(c + QStringLiteral("/p.png"), 32, 24, 1, zv::eUInt8, Ramp(255, 2));
            chooseFolder(c);
            EXPECT_EQ(ReadAll(b + QStringLiteral("/hmproj.xml")), storedB);
            EXPECT_EQ(ui().editDirectory->text(), c + QLatin1Char('/'));
            EXPECT_EQ(ui().comboColorDepth->currentText(), QStringLiteral("8bit"));
            EXPECT_TRUE(ui().btAdd->isEnabled());
            EXPECT_TRUE(ui().btSaveSettings->isEnabled());
        }
        dialog.reset();
        EXPECT_EQ(ReadAll(b + QStringLiteral("/hmproj.xml")), storedB);
        EXPECT_EQ(hemtreltest::Entries(b), (QStringList{"a.txt", "b.png", "hmproj.xml"}));
        if (r.nextFolder) { // a new folder takes the choices the window shows
            EXPECT_EQ(hm::Project(c).outputFormat, QStringLiteral("bmp"));
        }
    }
}

// After a folder fails to open the window is as before any folder: a settings file loaded and
// saved then is the file a new window saves, nothing offers edits, and the next good folder
// opens with its own depth and runs.
TEST_F(MainDlgWindow, FolderThatDoesNotOpenLeavesTheWindowAsBeforeAnyFolder)
{
    const QString bad =
        folderThatDoesNotOpen(QStringLiteral("bad"), QByteArray("1.5 2.5 3.5 4.5\n").repeated(4));
    const QString settings = settingsFile(QStringLiteral("S.quil"), 12, zv::eUInt16);
    const std::string fresh = loadAndSave(settings, path(QStringLiteral("S0.quil")));
    EXPECT_EQ(DepthAndType(path(QStringLiteral("S0.quil"))), std::make_pair(12, int(zv::eUInt16)));

    const struct {
        const char* name;
        bool goodFirst;
    } rows[] = {{"bad first", false}, {"good then bad", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dialog = std::make_unique<hm::gui::MainDlg>();
        const QString good = makeFolder(QLatin1String(r.name) + QStringLiteral("/good"));
        WriteImage(good + QStringLiteral("/p.png"), 32, 24, 1, zv::eUInt8, Ramp(255, 2));
        if (r.goodFirst) {
            chooseFolder(good);
            ASSERT_TRUE(ui().groupPreprocessing->isEnabled());
        }
        QString text;
        AnswerMessageBox(&text);
        chooseFolder(bad);
        EXPECT_EQ(text, QStringLiteral("Invalid image color bit depth."));
        EXPECT_EQ(project(), nullptr);
        EXPECT_FALSE(ui().groupPreprocessing->isEnabled());
        EXPECT_FALSE(ui().groupOutput->isEnabled());
        for (QWidget* button :
             {ui().btAdd, ui().btEdit, ui().btRemove, ui().btStart, ui().btSaveSettings})
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        EXPECT_EQ(ui().comboColorDepth->currentText().toStdString(), "Uknown color depth");

        const QString saved = path(QLatin1String(r.name) + QStringLiteral(".quil"));
        EXPECT_EQ(loadAndSave(settings, saved), fresh);

        chooseFolder(good);
        EXPECT_EQ(ui().comboColorDepth->currentText().toStdString(), "8bit");
        EXPECT_TRUE(ui().groupPreprocessing->isEnabled());
        EXPECT_TRUE(ui().groupOutput->isEnabled());
        AnswerEntropyDlg({hm::ePIG_Gray, hm::eWholeImage});
        ui().btAdd->click();
        ASSERT_EQ(ui().treeWidget->topLevelItemCount(), 1);
        ASSERT_TRUE(ui().btStart->isEnabled());
        ui().btStart->click();
        EXPECT_EQ(
            static_cast<hm::gui::HMTreeWidgetItem*>(ui().treeWidget->topLevelItem(0))->state(), 2);
        dialog.reset();
        const hm::Project opened(good);
        EXPECT_EQ(opened.preprocessing.colorBitDepth, 8);
        EXPECT_EQ(opened.preprocessing.inputDataType, int(zv::eUInt8));
        EXPECT_EQ(hemtreltest::Entries(bad), (QStringList{"a.txt", "b.png"}));
    }
}

// Before any folder nothing detects or previews a depth: a settings file keeps its own depth and
// sample type through any number of loads and saves, each in a new window.
TEST_F(MainDlgWindow, SettingsFileKeepsItsDepthThroughRoundTrips)
{
    QString loaded = settingsFile(QStringLiteral("S12.quil"), 12, zv::eUInt16);
    std::string first;
    for (const char* name : {"S0.quil", "S1.quil", "S2.quil"}) {
        SCOPED_TRACE(name);
        dialog = std::make_unique<hm::gui::MainDlg>();
        const QString saved = path(QLatin1String(name));
        const std::string bytes = loadAndSave(loaded, saved);
        EXPECT_EQ(ui().comboColorDepth->currentText().toStdString(), "12bit");
        EXPECT_EQ(DepthAndType(saved), std::make_pair(12, int(zv::eUInt16)));
        if (first.empty())
            first = bytes;
        EXPECT_EQ(bytes, first);
        loaded = saved;
    }
}

// A settings file from a folder of another sample type, loaded into an open folder: the folder's
// depth stays shown and is what the settings file and the folder's project file get. A file of
// the folder's own sample type loads as it always did.
TEST_F(MainDlgWindow, SettingsFileLoadedIntoAFolderKeepsTheFoldersDepth)
{
    const struct {
        const char* name;
        bool autoDetect; // else the preview decides
        int bits;
        zv::ExImageDataType type;
    } rows[] = {
        {"8-bit file, detection", true, 8, zv::eUInt8},
        {"8-bit file, preview", false, 8, zv::eUInt8},
        {"9-bit file, detection", true, 9, zv::eUInt16},
        {"9-bit file, preview", false, 9, zv::eUInt16},
    };
    int i = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString n = QString::number(i++);
        dialog = std::make_unique<hm::gui::MainDlg>();
        setAutoDetect(r.autoDetect);
        const QString dir = twelveBitFolder(QStringLiteral("twelve") + n);
        chooseFolder(dir);
        ASSERT_EQ(ui().comboColorDepth->currentText().toStdString(), "12bit");

        const QString saved = path(QStringLiteral("saved%1.quil").arg(n));
        loadAndSave(settingsFile(QStringLiteral("S%1.quil").arg(n), r.bits, r.type), saved);
        EXPECT_EQ(ui().comboColorDepth->currentText().toStdString(), "12bit");
        const auto twelve = std::make_pair(12, int(zv::eUInt16));
        EXPECT_EQ(DepthAndType(saved), twelve);
        dialog.reset();
        const hm::Project opened(dir);
        EXPECT_EQ(
            std::make_pair(opened.preprocessing.colorBitDepth, opened.preprocessing.inputDataType),
            twelve);
    }
}

// A settings file of a 32- or 64-bit folder, whose sample type names an entry for any bits,
// loaded into a folder of 8 to 16 bits: the folder's depth stays shown, and the settings file and
// the folder's project file get it with the folder's sample type, also once the window is closed.
TEST_F(MainDlgWindow, WideSettingsFileLoadedIntoAFolderKeepsTheFoldersDepth)
{
    const struct {
        int bits;
        const char* shown;
        zv::ExImageDataType type;
    } folders[] = {{8, "8bit", zv::eUInt8},
                   {10, "10bit", zv::eUInt16},
                   {12, "12bit", zv::eUInt16},
                   {16, "16bit", zv::eUInt16}};
    const struct {
        int bits;
        zv::ExImageDataType type;
    } files[] = {{32, zv::eUInt32}, {32, zv::eFloat}, {64, zv::eDouble}};
    const auto stored = [](const QString& dir) {
        const hm::Project opened(dir);
        return std::make_pair(opened.preprocessing.colorBitDepth,
                              opened.preprocessing.inputDataType);
    };
    int n = 0;
    for (const bool autoDetect : {true, false})
        for (const auto& folder : folders) {
            const QString dir = depthFolder(QStringLiteral("folder%1").arg(n++), folder.bits);
            dialog = std::make_unique<hm::gui::MainDlg>();
            setAutoDetect(autoDetect);
            chooseFolder(dir);
            ASSERT_EQ(ui().comboColorDepth->currentText().toStdString(), folder.shown);
            const auto own = std::make_pair(folder.bits, int(folder.type));
            // Each load takes the bits in force anew, whatever the one before showed.
            for (const auto& file : files) {
                SCOPED_TRACE(::testing::Message()
                             << (autoDetect ? "detection, " : "preview, ") << folder.bits
                             << "-bit folder, " << zv::DataTypeName(file.type) << " file");
                const QString saved = dir + QStringLiteral(".%1.quil").arg(file.type);
                loadAndSave(
                    settingsFile(QStringLiteral("W%1.quil").arg(file.type), file.bits, file.type),
                    saved);
                EXPECT_EQ(ui().comboColorDepth->currentText().toStdString(), folder.shown);
                EXPECT_EQ(DepthAndType(saved), own);
                EXPECT_EQ(stored(dir), own);
            }
            dialog.reset();
            EXPECT_EQ(stored(dir), own) << dir.toStdString();
        }
}

// A folder without images has no preview, as in a new window, whatever folder came before: a
// settings file loaded there keeps its own depth and sample type.
TEST_F(MainDlgWindow, EmptyFolderAfterAFolderOfPicturesHasNoPreview)
{
    const QString settings = settingsFile(QStringLiteral("S12.quil"), 12, zv::eUInt16);
    const QString eight = depthFolder(QStringLiteral("eight"), 8);
    const QString empty = makeFolder(QStringLiteral("empty"));
    for (const bool autoDetect : {true, false}) {
        std::string alone;
        for (const bool afterPictures : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (autoDetect ? "detection" : "preview")
                                              << (afterPictures ? ", after pictures" : ", alone"));
            dialog = std::make_unique<hm::gui::MainDlg>();
            setAutoDetect(autoDetect);
            if (afterPictures) {
                chooseFolder(eight);
                ASSERT_EQ(ui().comboColorDepth->currentText().toStdString(), "8bit");
            }
            chooseFolder(empty);
            const QString saved =
                path(QStringLiteral("saved-%1-%2.quil").arg(autoDetect).arg(afterPictures));
            const std::string bytes = loadAndSave(settings, saved);
            EXPECT_EQ(ui().comboColorDepth->currentText().toStdString(), "12bit");
            EXPECT_EQ(DepthAndType(saved), std::make_pair(12, int(zv::eUInt16)));
            if (afterPictures)
                EXPECT_EQ(bytes, alone);
            else
                alone = bytes;
        }
    }
    dialog.reset();
    EXPECT_TRUE(hemtreltest::Entries(empty).isEmpty());
}

// Before any folder the output group is disabled, yet each of its boxes keeps the choice of the
// settings file unless its own condition turns it off: RGB pictures for the raw form and the
// separate greens, no MAT export for both MAT forms. A folder's window saves the same choices.
TEST_F(MainDlgWindow, SettingsFileSavedWithoutAFolderKeepsTheOutputChoices)
{
    const struct {
        const char* name;
        hm::ImageType imageType;
        bool matlab, greens;
        bool separatedSaved, bayerSaved, greensSaved;
    } rows[] = {
        {"raw, all on", hm::eImageBayerRaw, true, true, true, true, true},
        {"raw, greens together", hm::eImageBayerRaw, true, false, true, false, false},
        {"raw, no MAT", hm::eImageBayerRaw, false, true, false, false, true},
        {"RGB", hm::eImageRGBOrGray, true, true, true, false, false},
    };
    const QString dir = twelveBitFolder(QStringLiteral("raw"));
    int n = 0;
    for (const auto& r : rows) {
        const QString i = QString::number(n++);
        const QString settings = settingsFile(
            QStringLiteral("R%1.quil").arg(i), 12, zv::eUInt16, [&r](hm::Project& source) {
                source.preprocessing.imageType = r.imageType;
                source.preprocessing.bayerGrid = zv::eRGGB;
                source.savedItems = r.matlab ? hm::eMatFiles : hm::eEntropyImages;
                source.exportMatChannelsSeparated = true;
                source.exportMatChannelsBayer = true;
                source.calcG1G2Separated = r.greens;
            });
        for (const bool inFolder : {false, true}) {
            SCOPED_TRACE(::testing::Message() << r.name << (inFolder ? ", folder" : ", no folder"));
            dialog = std::make_unique<hm::gui::MainDlg>();
            if (inFolder)
                chooseFolder(dir);
            const QString saved = path(QStringLiteral("saved%1-%2.quil").arg(i).arg(inFolder));
            loadAndSave(settings, saved);
            hm::Project read;
            QString error;
            ASSERT_TRUE(read.loadSettings(saved, &error)) << error.toStdString();
            EXPECT_EQ(read.exportMatChannelsSeparated, r.separatedSaved);
            EXPECT_EQ(read.exportMatChannelsBayer, r.bayerSaved);
            EXPECT_EQ(read.calcG1G2Separated, r.greensSaved);
        }
    }
}

// A settings file refused part way leaves the project's settings as the last good file left
// them: the controls still show that file, and the next save writes it again as it was.
TEST_F(MainDlgWindow, RefusedSettingsFileLeavesTheSettingsAsBefore)
{
    const QString good = settingsFile(QStringLiteral("S12.quil"), 12, zv::eUInt16);
    const QByteArray goodText = QByteArray::fromStdString(ReadAll(good));
    const QByteArray type = " inputDataType=\"4\"";
    ASSERT_TRUE(goodText.contains(type)) << goodText.toStdString();
    // Another sample type in a whole preprocessing block, then the file fails further on.
    QByteArray otherType =
        QByteArray::fromStdString(ReadAll(settingsFile(QStringLiteral("S8.quil"), 8, zv::eUInt8)));
    const QRegularExpression normalization(QStringLiteral("<outputNormalization [^>]*/>"));
    ASSERT_TRUE(QString::fromUtf8(otherType).contains(normalization)) << otherType.toStdString();
    otherType = QString::fromUtf8(otherType).remove(normalization).toUtf8();
    const struct {
        const char* name;
        QByteArray text;
        const char* error;
    } rows[] = {
        {"type missing", QByteArray(goodText).replace(type, ""),
         "Invalid attribute inputDataType of element imageType. "},
        {"type not a number", QByteArray(goodText).replace(type, " inputDataType=\"x\""),
         "Invalid attribute inputDataType of element imageType. "},
        {"postprocessing cut", otherType, "Missing element outputNormalization. "},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString i = QString::number(n++);
        dialog = std::make_unique<hm::gui::MainDlg>();
        const std::string before = loadAndSave(good, path(QStringLiteral("before%1.quil").arg(i)));
        ASSERT_EQ(ui().comboColorDepth->currentText().toStdString(), "12bit");

        const QString broken = path(QStringLiteral("broken%1.quil").arg(i));
        WriteText(broken, r.text);
        QString text;
        AnswerFileDialog(broken);
        AnswerMessageBox(&text);
        ui().btLoadSettings->click();
        EXPECT_EQ(text.toStdString(), std::string("Settings was not loaded.\nError: ") + r.error);
        EXPECT_EQ(ui().comboColorDepth->currentText().toStdString(), "12bit");

        const QString after = path(QStringLiteral("after%1.quil").arg(i));
        AnswerFileDialog(after);
        ui().btSaveSettings->click();
        EXPECT_EQ(DepthAndType(after), std::make_pair(12, int(zv::eUInt16)));
        EXPECT_EQ(ReadAll(after), before);
    }
}

// A raw settings file sets the image type only where the first picture may be a raw mosaic
// (one channel of integer samples) or where there is no picture. In a folder of colour pictures
// or of doubles the disabled image type stays "RGB or Gray", on screen and in the project file.
TEST_F(MainDlgWindow, RawSettingsFileSetsTheImageTypeOnlyWhereAMosaicMayBe)
{
    setAutoDetect(false);
    const QString settings =
        settingsFile(QStringLiteral("raw.quil"), 12, zv::eUInt16, [](hm::Project& source) {
            source.preprocessing.imageType = hm::eImageBayerRaw;
            source.preprocessing.bayerGrid = zv::eRGGB;
        });
    const QString doubles = makeFolder(QStringLiteral("doubles"));
    WriteText(doubles + QStringLiteral("/m.txt"), "0.5,1.5\n2.5,3.5\n");

    const struct {
        const char* name;
        QString dir; // empty: no folder
        const char* shown;
        bool enabled;
    } rows[] = {
        {"RGB", rgbFolder(), "RGB or Gray", false},
        {"doubles", doubles, "RGB or Gray", false},
        {"one channel", twelveBitFolder(QStringLiteral("mono")), "RAW", true},
        {"no folder", QString(), "RAW", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dialog = std::make_unique<hm::gui::MainDlg>();
        if (!r.dir.isEmpty())
            chooseFolder(r.dir);
        AnswerFileDialog(settings);
        ui().btLoadSettings->click();
        EXPECT_EQ(ui().comboImageType->currentText().toStdString(), r.shown);
        EXPECT_EQ(ui().comboImageType->isEnabled(), r.enabled);
        dialog.reset();
        if (!r.dir.isEmpty()) {
            EXPECT_EQ(hm::Project(r.dir).preprocessing.imageType,
                      r.enabled ? hm::eImageBayerRaw : hm::eImageRGBOrGray);
        }
    }
}

// A project file that cannot be written while the program runs is named in the protocol with
// the reason, and the program goes on.
TEST_F(MainDlgWindow, FailedProjectSaveIsReported)
{
    setAutoDetect(false);
    const QString gone = twelveBitFolder(QStringLiteral("gone"));
    chooseFolder(gone);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const QString full = twelveBitFolder(QStringLiteral("full"));
    chooseFolder(full);
    EXPECT_TRUE(Messages(protocolLines())
                    .contains(QStringLiteral("The project file %1/hmproj.xml was not saved. The "
                                             "project directory %1/ does not exist.")
                                  .arg(gone)))
        << protocolLines().join('\n').toStdString();

    // A full disk: the file system refuses the bytes.
    const QString next = twelveBitFolder(QStringLiteral("next"));
    {
        quiltest::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        chooseFolder(next);
    }
    EXPECT_TRUE(Messages(protocolLines())
                    .contains(QStringLiteral("The project file %1/hmproj.xml was not saved. %2")
                                  .arg(full, QString::fromLocal8Bit(std::strerror(EFBIG)))))
        << protocolLines().join('\n').toStdString();
    EXPECT_TRUE(ui().groupOutput->isEnabled());
}

TEST_F(MainDlgWindow, ClosingWhileIdleEndsTheWindowAlike)
{
    const std::function<void(hm::gui::MainDlg&)> closers[] = {
        [](hm::gui::MainDlg& d) { d.close(); },
        [](hm::gui::MainDlg& d) { d.reject(); },
        [](hm::gui::MainDlg& d) { MainDlgProbe::ui(d).btExit->click(); },
    };
    for (const auto& close : closers) {
        dialog->show();
        ASSERT_TRUE(dialog->isVisible());
        close(*dialog);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(MainDlgWindow, ShownTreeSplitsItsFirstThreeColumns)
{
    dialog->show();
    QHeaderView* header = ui().treeWidget->header();
    const int w = header->width() / 4;
    for (int section = 0; section < 3; ++section)
        EXPECT_EQ(header->sectionSize(section), w) << section;
    dialog->close();
}

// A long run: the question comes; "No" keeps window and run, "Yes" stops the run, waits for
// its thread and closes.
TEST_F(MainDlgWindow, ClosingDuringARunAsksThenStopsTheRun)
{
    const QString dir = makeFolder(QStringLiteral("long"));
    for (int i = 0; i < 3; ++i)
        WriteImage(dir + QStringLiteral("/i%1.tif").arg(i), 1200, 1000, 1, zv::eUInt16,
                   Ramp(4095, unsigned(i)));
    hm::Worker::WorkerParams params;
    params.inputDir = dir + QLatin1Char('/');
    params.inputFiles = QStringList{"i0.tif", "i1.tif", "i2.tif"};
    params.preprocessing.colorBitDepth = 12;
    params.preprocessing.inputDataType = zv::eUInt16;
    hm::CalculatorSettings rectangle;
    rectangle.calcType = hm::eRectangle;
    rectangle.ctrParams.insert(QStringLiteral("hw"), 12);
    rectangle.ctrParams.insert(QStringLiteral("hh"), 12);
    hm::CalculationParams gray;
    gray.entType = hm::ePIG_Gray;
    params.configurations.append({rectangle, gray});

    hm::Worker& worker = MainDlgProbe::worker(*dialog);
    dialog->show();
    worker.start(params, nullptr, &MainDlgProbe::protocol(*dialog));
    ASSERT_TRUE(worker.isRunning());

    QString question;
    AnswerMessageBox(&question, QMessageBox::No);
    dialog->close();
    EXPECT_EQ(
        question,
        QStringLiteral("The calculation is running, do you want to exit the application anyway?"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(MainDlgProbe::exitRequested(*dialog));

    if (worker.isRunning()) {
        AnswerMessageBox(nullptr, QMessageBox::Yes);
        dialog->close();
        EXPECT_FALSE(worker.isRunning());
        EXPECT_TRUE(MainDlgProbe::exitRequested(*dialog));
        EXPECT_FALSE(dialog->isVisible());
    } else {
        ADD_FAILURE() << "the run ended before the second question";
    }
}

} // namespace
