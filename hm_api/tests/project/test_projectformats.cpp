/*
 * Tests the static helpers of hm::Project: the sub-folder name it suggests from calculation
 * parameters and settings, the process-wide list of input image suffixes with its filters and
 * lookups, the fixed output formats, and whether a project's folder counts as valid. Subdir builds
 * the two records from one table row, and every row of SubdirCases is checked twice: once under
 * the default locale and once under a German locale that uses a decimal comma. The fixtures
 * restore the default locale and the suffix list after each test, because the whole process shares
 * both.
 */
#include "hm_api/project/project.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <limits>
#include <string>

namespace {

struct SubdirCase {
    const char* what;
    qint32 entType;
    qint32 formula;
    QMap<QString, QVariant> formulaParams;
    qint32 calcType;
    QMap<QString, QVariant> ctrParams;
    const char* expected;
};

// Copies a table row into CalculationParams and CalculatorSettings. The raw integers are cast to
// the enums without checks, so out-of-range values such as 5 or -1 reach suggestItemSubdir as they
// are.
QString Subdir(const SubdirCase& c)
{
    hm::CalculationParams params;
    params.entType = hm::EntropyType(c.entType);
    params.formula = hm::EntropyFormula(c.formula);
    for (auto it = c.formulaParams.cbegin(); it != c.formulaParams.cend(); ++it)
        params.formulaParams.insert(it.key(), it.value());
    hm::CalculatorSettings settings;
    settings.calcType = hm::CalculationType(c.calcType);
    settings.ctrParams = c.ctrParams;
    return hm::Project::suggestItemSubdir(params, settings);
}

const QString kA = QStringLiteral("a");
const QString kB = QStringLiteral("b");
const QString kPhi = QStringLiteral("phi");
const QString kHw = QStringLiteral("hw");
const QString kHh = QStringLiteral("hh");
const QString kAlpha = QStringLiteral("alpha");

std::vector<SubdirCase> SubdirCases()
{
    const int maxInt = std::numeric_limits<int>::max();
    // Read from the expected texts: half sizes become full sizes as 2h+1, so hw 3 and hh 2 give
    // 7x5, and a 5 and b 3 give 11x7. Phi in radians is shown in degrees with one decimal, so
    // 0.5236 gives 30.0 and -0.1 gives -5.7. Alpha is shown with four decimals, and 1.0000 appears
    // when there is none. Rows whose entropy type, window or formula value is outside the known
    // ones show which part of the name is left out.
    return {
        {"RGB whole Shannon", 3, 0, {}, 0, {}, "PIG_RGB-Whole-(1.0000)"},
        {"PDG gray rectangle Renyi",
         8,
         1,
         {{kAlpha, 2.0}},
         3,
         {{kHw, 3}, {kHh, 2}},
         "PDG_Gray-Rect(7x5)-(2.0000)"},
        {"gray ellipse",
         4,
         0,
         {},
         2,
         {{kA, 5}, {kB, 3}, {kPhi, 0.5235987755982988}},
         "PIG_Gray-Ellip(11x7,30.0)-(1.0000)"},
        {"rectangle without hh", 3, 0, {}, 3, {{kHw, 3}}, "PIG_RGB-Rect-(1.0000)"},
        {"ellipse without phi", 3, 0, {}, 2, {{kA, 5}, {kB, 3}}, "PIG_RGB-Ellip-(1.0000)"},
        {"cross", 9, 0, {}, 1, {}, "PDG_RGB-Cross-(1.0000)"},
        {"entropy type outside", 5, 0, {}, 0, {}, "Whole-(1.0000)"},
        {"both types outside", 0, 0, {}, 7, {}, "(1.0000)"},
        {"formula outside", 3, 2, {}, 0, {}, "PIG_RGB-Whole-"},
        {"nothing known", 1, 5, {}, -1, {}, ""},
        {"negative angle",
         4,
         0,
         {},
         2,
         {{kA, 1}, {kB, 2}, {kPhi, -0.1}},
         "PIG_Gray-Ellip(3x5,-5.7)-(1.0000)"},
        {"alpha one half", 3, 1, {{kAlpha, 0.5}}, 0, {}, "PIG_RGB-Whole-(0.5000)"},
        {"Renyi without alpha", 3, 1, {}, 0, {}, "PIG_RGB-Whole-(1.0000)"},
        // Half sizes as texts (as a map read from elsewhere may hold them).
        {"text half sizes",
         3,
         0,
         {},
         3,
         {{kHw, QStringLiteral("4")}, {kHh, QStringLiteral("0")}},
         "PIG_RGB-Rect(9x1)-(1.0000)"},
        // 2 * 2147483647 + 1 does not fit 32 bits.
        {"largest half size",
         3,
         0,
         {},
         3,
         {{kHw, maxInt}, {kHh, maxInt}},
         "PIG_RGB-Rect(4294967295x4294967295)-(1.0000)"},
    };
}

TEST(SuggestItemSubdir, NamesFromTypesWindowAndFormula)
{
    // The row's label is streamed into each failure, so a wrong row can be told apart inside one
    // loop.
    for (const SubdirCase& c : SubdirCases())
        EXPECT_EQ(Subdir(c), QString::fromUtf8(c.expected)) << c.what;
}

// Restores Qt's default locale.
class GermanLocale : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(saved); }
    // Default-constructed when the fixture is built, before SetUp runs, so it holds the locale
    // that was the default at that point.
    QLocale saved;
};

TEST_F(GermanLocale, SubdirNumbersKeepThePoint)
{
    // Guards that the German default really uses a comma; otherwise the loop below would prove
    // nothing about the decimal point.
    ASSERT_EQ(QLocale().decimalPoint(), QChar(','));
    for (const SubdirCase& c : SubdirCases())
        EXPECT_EQ(Subdir(c), QString::fromUtf8(c.expected)) << c.what;
}

// The suffix list is shared by the whole process: every test gets it back as it was.
class InputFormats : public ::testing::Test
{
protected:
    void TearDown() override { hm::Project::_extensions = saved; }
    // Copied when the fixture is constructed, before the test body can register anything.
    const QStringList saved = hm::Project::_extensions;
};

TEST_F(InputFormats, ListFilledAtLoad)
{
    const QStringList expected = {"jpg", "jpeg", "png", "tif", "tiff", "bmp", "mat", "txt"};
    EXPECT_EQ(hm::Project::_extensions, expected);
    const QStringList filters = {"*.jpg",  "*.jpeg", "*.png", "*.tif",
                                 "*.tiff", "*.bmp",  "*.mat", "*.txt"};
    // Each filter is "*." followed by the suffix, in the same order as the list.
    EXPECT_EQ(hm::Project::supportedInputFormatFilter(), filters);
}

TEST_F(InputFormats, SuffixOfTheFileName)
{
    // Accepted: the suffix after the last dot of the last path component, compared without regard
    // to case; a name that is only a dot and a suffix still counts.
    for (const char* path : {"IMG.TIF", "scan.jpeg", "/data/run.1/x.Mat", ".png", "a.b.bmp"})
        EXPECT_TRUE(hm::Project::isSupportedInputImage(QString::fromUtf8(path))) << path;
    // Rejected: no dot, a known suffix that is not the last, a known suffix on a folder rather
    // than on the file, an unknown suffix, a bare word equal to a suffix, and a trailing space.
    for (const char* path : {"notes", "a.tif.bak", "/data/x.tif/notes", "a.gif", "tif", "a.tif "})
        EXPECT_FALSE(hm::Project::isSupportedInputImage(QString::fromUtf8(path))) << path;
}

TEST_F(InputFormats, RegisteredExtensionsAreLowerCaseAndUnique)
{
    const QStringList before = hm::Project::_extensions;
    // TIF matches the stored lowercase tif, so nothing is added.
    hm::Project::registerInputImageExtension(QStringLiteral("TIF"));
    EXPECT_EQ(hm::Project::_extensions, before);

    EXPECT_FALSE(hm::Project::isSupportedInputImage(QStringLiteral("anim.GIF")));
    hm::Project::registerInputImageExtension(QStringLiteral("GIF"));
    hm::Project::registerInputImageExtension(QStringLiteral("gif"));
    // Both spellings end up as one lowercase entry appended at the end of the list.
    EXPECT_EQ(hm::Project::_extensions, before + QStringList{"gif"});
    EXPECT_EQ(hm::Project::supportedInputFormatFilter().last(), QStringLiteral("*.gif"));
    EXPECT_TRUE(hm::Project::isSupportedInputImage(QStringLiteral("anim.GIF")));
}

TEST(OutputFormats, FiltersAndExtensions)
{
    const QStringList filters = {"*.tif", "*.jpg", "*.png", "*.bmp"};
    EXPECT_EQ(hm::Project::supportedOutputFormatFilter(), filters);
    const QStringList extensions = {".tif", ".jpg", ".png", ".bmp"};
    EXPECT_EQ(hm::Project::supportedOutputFormatExtensions(), extensions);
}

TEST(ProjectValid, TheFolderExists)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // A trailing slash on an existing folder still counts as valid; a missing path and a plain
    // file do not.
    EXPECT_TRUE(hm::Project(scratch.path()).valid());
    EXPECT_TRUE(hm::Project(scratch.path() + QStringLiteral("/")).valid());
    EXPECT_FALSE(hm::Project(scratch.filePath(QStringLiteral("missing"))).valid());

    QFile file(scratch.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(hm::Project(file.fileName()).valid());

    // No folder at all, not the working directory.
    EXPECT_FALSE(hm::Project().valid());
}

} // namespace
