/*
 * Tests of the main dialog's settings files: saving one through the save button, loading one
 * through the load button, and how loaded values reach the controls and the projects of folders
 * chosen later. The fixture answers the next file dialog before it clicks a button. When a load is
 * expected to be refused, it also captures the message box text. Free helpers read back the XML
 * root of a written file and compare crop margins between the spin boxes and the projects stored
 * in folders the fixture creates with generated images.
 */
#include "maindlgtest.h"

#include "hemtrel/appsettings.h"

#include <QDomDocument>

namespace {

using namespace hemtreltest;

class SettingsFiles : public MainDlgTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp runs, so whatever that setup builds already sees it.
        hm::gui::AppSettings::instance()->autoDetectColorDepth = false;
        MainDlgTest::SetUp();
    }

    // The next file dialog answered with path, then the button clicked.
    void saveAs(const QString& path)
    {
        // The answer is queued before the click, because the button's handler asks for the path
        // while click() is still running.
        AnswerFileDialog(path);
        ui().btSaveSettings->click();
    }
    // The message box's text when the file is refused.
    QString load(const QString& path, bool refused = false)
    {
        QString text;
        AnswerFileDialog(path);
        // Only a refused load expects a message box; otherwise text stays empty, and callers test
        // for that with isEmpty().
        if (refused)
            AnswerMessageBox(&text);
        ui().btLoadSettings->click();
        return text;
    }
    QString imageFolder(const QString& name)
    {
        const QString dir = makeFolder(name);
        // One 32 x 24 single-channel 8-bit image with values (x + y) % 200; for example, pixel
        // (31, 23) holds 54.
        WriteImage(dir + QStringLiteral("/a.png"), 32, 24, 1, zv::eUInt8,
                   [](int x, int y, int) { return unsigned(x + y) % 200; });
        return dir;
    }
};

// A failed open or parse is recorded as a test failure and yields a null root, so the caller's tag
// checks then fail too.
QDomElement Root(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(&f)) << file.toStdString();
    return doc.documentElement();
}

// ".quil" is added unless the name ends with it exactly; the file holds the settings alone,
// without folder, inputs or configurations.
TEST_F(SettingsFiles, SavedWithTheSuffixInSettingsForm)
{
    chooseFolder(imageFolder(QStringLiteral("in")));
    ui().comboOutputFormat->setCurrentIndex(ui().comboOutputFormat->findData("*.png"));
    const struct {
        const char* typed;
        const char* written;
    } names[] = {
        {"plain", "plain.quil"}, {"upper.QUIL", "upper.QUIL.quil"}, {"kept.quil", "kept.quil"}};
    for (const auto& n : names) {
        saveAs(path(QLatin1String(n.typed)));
        const QString written = path(QLatin1String(n.written));
        ASSERT_TRUE(QFileInfo::exists(written)) << n.written;
        const QDomElement root = Root(written);
        EXPECT_EQ(root.tagName(), QStringLiteral("hm_project"));
        EXPECT_EQ(root.firstChildElement(QStringLiteral("outputFormat")).attribute("value"),
                  QStringLiteral("png"));
        // These elements belong to a folder's project, so a settings file must hold none of them.
        for (const char* absent : {"inputDataLocation", "inputImages", "outputs"})
            EXPECT_TRUE(root.elementsByTagName(QLatin1String(absent)).isEmpty()) << absent;
    }
    // Saving settings also saves the folder's project file.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("in/hmproj.xml"))));
}

// A settings file loaded before any folder sets the controls; the next folder without a project
// file takes them over into its project.
TEST_F(SettingsFiles, LoadedBeforeAFolderCarriesOver)
{
    // Written through the library directly, so the file does not depend on the dialog's own
    // saving.
    hm::Project source;
    source.outputFormat = QStringLiteral("bmp");
    source.savedItems = hm::eMatFiles;
    source.calcPIE = false;
    source.notProcessed = false;
    source.preprocessing.crop = true;
    source.preprocessing.cropLeft = 4;
    source.preprocessing.cropBottom = 2;
    source.preprocessing.removeZeroBin = true;
    const QString file = path(QStringLiteral("chosen.quil"));
    ASSERT_TRUE(source.saveSettings(file));

    // An empty text means no message box appeared, so the load was accepted.
    EXPECT_TRUE(load(file).isEmpty());
    EXPECT_EQ(ui().comboOutputFormat->currentText(), QStringLiteral("*.bmp"));
    // savedItems of eMatFiles alone clears the image check box and sets the Matlab one.
    EXPECT_FALSE(ui().checkSaveImages->isChecked());
    EXPECT_TRUE(ui().checkSaveMatlab->isChecked());
    EXPECT_FALSE(ui().checkCalcPIE->isChecked());
    EXPECT_TRUE(ui().checkCrop->isChecked());
    EXPECT_EQ(ui().spinCropLeft->value(), 4);
    EXPECT_TRUE(ui().checkRemoveZero->isChecked());
    // Saving settings stays possible with no folder chosen.
    EXPECT_TRUE(ui().btSaveSettings->isEnabled());

    const QString dir = imageFolder(QStringLiteral("later"));
    chooseFolder(dir);
    // The dialog is destroyed before the project file is read back, so the checks see what is on
    // disk once it is gone.
    dialog.reset();
    // The folder had no project file, so every value here can only come from the loaded settings.
    const hm::Project saved(dir);
    EXPECT_EQ(saved.outputFormat, QStringLiteral("bmp"));
    EXPECT_EQ(saved.savedItems, int(hm::eMatFiles));
    EXPECT_FALSE(saved.calcPIE);
    EXPECT_FALSE(saved.notProcessed);
    EXPECT_TRUE(saved.preprocessing.crop);
    EXPECT_EQ(saved.preprocessing.cropLeft, 4);
    EXPECT_EQ(saved.preprocessing.cropBottom, 2);
    EXPECT_TRUE(saved.preprocessing.removeZeroBin);
}

// Before any folder the project has no images and no project file, but a saved settings file
// holds what the controls show.
TEST_F(SettingsFiles, SavedBeforeAFolderHoldsTheControls)
{
    hm::Project source;
    const QString file = path(QStringLiteral("start.quil"));
    ASSERT_TRUE(source.saveSettings(file));
    // A default Project's settings put the controls in a known state before two of them are
    // changed.
    EXPECT_TRUE(load(file).isEmpty());
    ui().comboOutputFormat->setCurrentIndex(ui().comboOutputFormat->findData("*.jpg"));
    ui().checkRemoveZero->setChecked(true);
    saveAs(path(QStringLiteral("changed.quil")));

    hm::Project read;
    QString error;
    ASSERT_TRUE(read.loadSettings(path(QStringLiteral("changed.quil")), &error));
    EXPECT_EQ(read.outputFormat, QStringLiteral("jpg"));
    EXPECT_TRUE(read.preprocessing.removeZeroBin);
}

// Compared as a whole so that one EXPECT_EQ covers all four margins; PrintTo makes a failure print
// them by name.
struct CropMargins {
    int left, top, right, bottom;
    bool operator==(const CropMargins& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

void PrintTo(const CropMargins& m, std::ostream* os)
{
    *os << "left " << m.left << ", top " << m.top << ", right " << m.right << ", bottom "
        << m.bottom;
}

// A Preprocessing with cropping on and the given margins; every other field keeps its default.
hm::Preprocessing WithCropMargins(const CropMargins& m)
{
    hm::Preprocessing pre;
    pre.crop = true;
    pre.cropLeft = m.left;
    pre.cropTop = m.top;
    pre.cropRight = m.right;
    pre.cropBottom = m.bottom;
    return pre;
}

CropMargins StoredCropMargins(const hm::Project& project)
{
    const hm::Preprocessing& pre = project.preprocessing;
    return {pre.cropLeft, pre.cropTop, pre.cropRight, pre.cropBottom};
}

// Stored crop margins are shown and saved as stored, whatever image the spin boxes' ranges
// came from before: a folder after another of the same size, a folder whose first image
// cannot be read, a settings file loaded over it.
TEST_F(SettingsFiles, StoredCropMarginsAreShownAndSavedAsStored)
{
    // Two folders with a 640 x 480 image, one whose only image is unreadable.
    const CropMargins a{0, 0, 500, 0}, b{500, 0, 0, 0}, c{300, 20, 200, 10}, loaded{0, 400, 600, 0};
    // The folders are filled in the loop below and chosen afterwards in the order a, b, c, a.
    QString dirs[3];
    const struct {
        const char* name;
        CropMargins margins;
        bool readable;
    } folders[] = {{"a", a, true}, {"b", b, true}, {"c", c, false}};
    for (int i = 0; i < 3; ++i) {
        const QString dir = makeFolder(QLatin1String(folders[i].name));
        if (folders[i].readable) {
            WriteImage(dir + QStringLiteral("/img.png"), 640, 480, 1, zv::eUInt8,
                       [](int x, int y, int) { return unsigned(x + y) % 256; });
        } else {
            // The folder has an image file name, but nothing in it can be decoded.
            WriteText(dir + QStringLiteral("/img.png"), "not an image at all");
        }
        hm::Project project(dir);
        project.preprocessing = WithCropMargins(folders[i].margins);
        // The margins are stored before the dialog sees the folder, so choosing it has to read
        // them from the project.
        ASSERT_TRUE(project.save());
        dirs[i] = dir;
    }
    hm::Project settings;
    settings.preprocessing = WithCropMargins(loaded);
    const QString file = path(QStringLiteral("margins.quil"));
    ASSERT_TRUE(settings.saveSettings(file));

    const auto shown = [this] {
        return CropMargins{ui().spinCropLeft->value(), ui().spinCropTop->value(),
                           ui().spinCropRight->value(), ui().spinCropBottom->value()};
    };
    chooseFolder(dirs[0]);
    EXPECT_EQ(shown(), a);
    // 640 - 500 = 140: the left range leaves room for the stored right margin of 500.
    EXPECT_EQ(ui().spinCropLeft->maximum(), 140);
    chooseFolder(dirs[1]);
    EXPECT_EQ(shown(), b);
    // For b the right margin is 0, so left may reach the full 640, while right is limited to 640 -
    // 500 = 140.
    EXPECT_EQ(ui().spinCropLeft->maximum(), 640);
    EXPECT_EQ(ui().spinCropRight->maximum(), 140);
    EXPECT_EQ(ui().spinCropLeft->text().toStdString(), "500 pix");
    // Nothing is known of the unreadable image: nothing clips.
    chooseFolder(dirs[2]);
    EXPECT_EQ(shown(), c);
    // The settings file is loaded while folder c is open, so it lands on c's project.
    EXPECT_TRUE(load(file).isEmpty());
    EXPECT_EQ(shown(), loaded);
    chooseFolder(dirs[0]);
    EXPECT_EQ(shown(), a);

    dialog.reset();
    EXPECT_EQ(StoredCropMargins(hm::Project(dirs[0])), a);
    EXPECT_EQ(StoredCropMargins(hm::Project(dirs[1])), b);
    // Only c's project took the loaded margins; a and b keep their own.
    EXPECT_EQ(StoredCropMargins(hm::Project(dirs[2])), loaded);
}

TEST_F(SettingsFiles, BrokenFilesAreRefusedWithTheReason)
{
    // With these blocks the file is otherwise complete, so only its version can refuse it.
    const QByteArray blocks = "<preprocessing/><postprocessing/>";
    const struct {
        const char* name;
        QByteArray text;
        QString error;
    } files[] = {
        {"root.quil", "<hm_settings version=\"2.2\"/>",
         "Invalid project file. Missing 'hm_project' element."},
        {"cut.quil", "<hm_project version=\"2.2\"><preprocessing>", ""},
        {"new.quil", "<hm_project version=\"3.1\">" + blocks + "</hm_project>",
         "The project file version of 3.1 is not supported."},
    };
    for (const auto& f : files) {
        const QString file = path(QLatin1String(f.name));
        WriteText(file, f.text);
        // An empty expected error stands for a parse failure, whose message names the file's path.
        const QString error = f.error.isEmpty()
                                  ? QStringLiteral("Cannot parse the settings file %1.").arg(file)
                                  : f.error;
        EXPECT_EQ(load(file, true),
                  QStringLiteral("Settings was not loaded.\nError: %1").arg(error))
            << f.name;
    }
}

} // namespace
