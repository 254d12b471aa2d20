/*
 * Tests the worker-run helpers on real temporary folders: PrepareOutputFolder, which creates the
 * output folder inside the input folder or empties it of result files, FormatDuration and
 * IsValidConfiguration. The folder tests build a tree with Touch, symbolic links and pipes, then
 * call PrepareOutputFolder. They then compare the sorted entries and contents left inside the
 * output folder and in a second folder that the links point into.
 */
#include "hm_api/project/outputfolder_p.h"
#include "hm_api/project/workerrun_p.h"
#include "hm_api/tests/project/pipes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes the single byte 'x' that Content later checks, to show that a link's target was not
// overwritten; a failed open ends only this helper, not the calling test.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

// QDir::System is needed to list pipes and dangling links, and QDir::Hidden to list the dot files;
// sorting by name lets whole lists be compared at once.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray Content(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

using hmtest::IsPipe;
using hmtest::MakePipe;

} // namespace

// The folder holds a file without a dot, a hidden file and a subfolder with a file of its own, all
// of which must survive; only old.tif and a_PIG.mat are removed.
TEST(OutputFolder, RemovesOnlyVisibleFilesWithADot)
{
    QTemporaryDir input;
    const QString folder = input.path() + "/PIG_RGB-Whole-(1.0000)";
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    for (const char* name : {"old.tif", "a_PIG.mat", "notes", ".hidden.tif", "sub/inner.tif"})
        Touch(folder + "/" + name);

    // The input folder with and without its trailing separator.
    for (const QString& dir : {input.path() + "/", input.path()}) {
        // The second pass meets an already cleared folder and must give the same result, with or
        // without the trailing separator.
        ASSERT_TRUE(hm::workerrun::PrepareOutputFolder(dir, "PIG_RGB-Whole-(1.0000)"));
        EXPECT_EQ(Entries(folder), QStringList({".hidden.tif", "notes", "sub"}));
        EXPECT_TRUE(QFile::exists(folder + "/sub/inner.tif"));
    }
}

TEST(OutputFolder, CreatesTheFolder)
{
    QTemporaryDir input;
    ASSERT_TRUE(hm::workerrun::PrepareOutputFolder(input.path() + "/", "PDG_Gray-Cross-(2.0000)"));
    EXPECT_TRUE(QFileInfo(input.path() + "/PDG_Gray-Cross-(2.0000)").isDir());
}

// The writers open their files by path: every entry with a result's name that is not a real
// folder goes, links of any kind removed as links. What they name, a file, a folder, a pipe, a
// device or nothing, stays as it was. Entries without a dot and hidden ones stay as well.
TEST(OutputFolder, LinksPipesAndDevicesWithResultNamesGoNeverFollowed)
{
    QTemporaryDir input;
    QTemporaryDir outside;
    const QString out = outside.path();
    Touch(out + "/keep.tif");
    ASSERT_TRUE(QDir().mkpath(out + "/tree"));
    Touch(out + "/tree/keep2.tif");
    ASSERT_TRUE(MakePipe(out + "/pipe"));
    const QString folder = input.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each name has a dot except nodot, and only .hidden.tif is hidden; the targets are a file, a
    // folder, a name that does not exist, a pipe and a device.
    const struct {
        const char* name;
        QString target;
    } links[] = {
        {"link.tif", out + "/keep.tif"},    {"a_PIG.mat", out + "/tree"},
        {"PIE.mat", out + "/gone.tif"},     {"hmsettings.xml", out + "/pipe"},
        {"b_PIG.tif", "/dev/null"},         {"nodot", out + "/keep.tif"},
        {".hidden.tif", out + "/gone.tif"},
    };
    for (const auto& link : links)
        ASSERT_TRUE(QFile::link(link.target, folder + "/" + link.name)) << link.name;
    // A real pipe with a result name must go as well, while fifo has no dot and stays.
    ASSERT_TRUE(MakePipe(folder + "/c_PIG.tif"));
    ASSERT_TRUE(MakePipe(folder + "/fifo"));

    ASSERT_TRUE(hm::workerrun::PrepareOutputFolder(input.path(), "out"));
    EXPECT_EQ(Entries(folder), QStringList({".hidden.tif", "fifo", "nodot"}));
    EXPECT_EQ(Entries(out), QStringList({"keep.tif", "pipe", "tree"}));
    EXPECT_EQ(Entries(out + "/tree"), QStringList({"keep2.tif"}));
    EXPECT_EQ(Content(out + "/keep.tif"), QByteArray("x"));
    EXPECT_TRUE(IsPipe(out + "/pipe"));
}

TEST(OutputFolder, RefusesALinkInPlaceOfTheFolder)
{
    QTemporaryDir input;
    QTemporaryDir outside;
    Touch(outside.path() + "/x.tif");
    ASSERT_TRUE(QFile::link(outside.path(), input.path() + "/PIG_RGB-Whole-(1.0000)"));

    EXPECT_FALSE(hm::workerrun::PrepareOutputFolder(input.path(), "PIG_RGB-Whole-(1.0000)"));
    EXPECT_TRUE(QFile::exists(outside.path() + "/x.tif"));
}

TEST(OutputFolder, RefusesNamesThatLeaveTheInputFolder)
{
    QTemporaryDir root;
    const QString input = root.path() + "/input";
    ASSERT_TRUE(QDir().mkpath(input));
    Touch(input + "/image.tif");
    Touch(root.path() + "/other.tif");
    ASSERT_TRUE(QDir().mkpath(root.path() + "/x"));
    Touch(root.path() + "/x/y.tif");

    // Each name is empty, a dot name or holds a separator; the files inside, beside and below the
    // input folder must survive every call.
    for (const char* name : {"", ".", "..", "../x", "/", "a/b", "a\\b"})
        EXPECT_FALSE(hm::workerrun::PrepareOutputFolder(input, QString::fromUtf8(name))) << name;
    EXPECT_TRUE(QFile::exists(input + "/image.tif"));
    EXPECT_TRUE(QFile::exists(root.path() + "/other.tif"));
    EXPECT_TRUE(QFile::exists(root.path() + "/x/y.tif"));
    // Neither a/b nor a\b may create a folder named a.
    EXPECT_FALSE(QFile::exists(input + "/a"));
}

TEST(OutputFolder, AFileInPlaceOfTheFolderIsRefused)
{
    QTemporaryDir input;
    Touch(input.path() + "/out");
    EXPECT_FALSE(hm::workerrun::PrepareOutputFolder(input.path(), "out"));
    EXPECT_TRUE(QFileInfo(input.path() + "/out").isFile());
    EXPECT_FALSE(hm::workerrun::PrepareOutputFolder(input.path() + "/missing", "out"));
}

TEST(WorkerRun, DurationsAreZeroPadded)
{
    struct Case {
        qint64 ms;
        const char* text;
    };
    // Worked case: 3723004 ms is 1 h, 2 min, 3 s and 4 ms, which gives 01:02:03.004; hours do not
    // wrap at 24 and grow past two digits, as the 123 h case shows.
    for (const Case& c :
         {Case{3723004, "01:02:03.004"}, Case{0, "00:00:00.000"}, Case{59999, "00:00:59.999"},
          Case{60000, "00:01:00.000"}, Case{3600000LL * 123 + 45, "123:00:00.045"}})
        EXPECT_EQ(hm::workerrun::FormatDuration("%1:%2:%3.%4", c.ms).toStdString(), c.text);
    EXPECT_EQ(hm::workerrun::FormatDuration("Elapsed time: %1:%2:%3.%4", 61001),
              "Elapsed time: 00:01:01.001");
}

TEST(WorkerRun, OnlyKnownConfigurationsAreValid)
{
    hm::CalculationParams params;
    hm::CalculatorSettings settings;
    // Every combination of these four type values with calculation types 0 to 3 and formulas 0 and
    // 1 is valid.
    for (int type : {3, 4, 8, 9}) {
        params.entType = hm::EntropyType(type);
        for (int calc : {0, 1, 2, 3}) {
            settings.calcType = hm::CalculationType(calc);
            for (int formula : {0, 1}) {
                params.formula = hm::EntropyFormula(formula);
                EXPECT_TRUE(hm::workerrun::IsValidConfiguration(params, settings));
            }
        }
    }
    struct Case {
        int type, calc, formula;
    };
    // Each case has exactly one value outside the accepted sets, so each refusal comes from that
    // value alone.
    for (const Case& c :
         {Case{0, 0, 0}, Case{5, 0, 0}, Case{10, 0, 0}, Case{-1, 0, 0}, Case{3, -1, 0},
          Case{3, 4, 0}, Case{3, 7, 0}, Case{3, 0, 2}, Case{3, 0, -1}}) {
        params.entType = hm::EntropyType(c.type);
        settings.calcType = hm::CalculationType(c.calc);
        params.formula = hm::EntropyFormula(c.formula);
        EXPECT_FALSE(hm::workerrun::IsValidConfiguration(params, settings))
            << c.type << " " << c.calc << " " << c.formula;
    }
}
