/*
 * Checks the static naming helpers of hm::Calculator, which turn enum values into display names,
 * descriptions, file suffixes and output file names without running a calculation. Each table case
 * casts a raw integer to the enum, so values outside the known set are covered too; these must
 * come back with empty texts and the integer echoed in the item's type field. Output names depend
 * on the input path and the entropy type, and withType builds parameters that differ only in that
 * type. The last test installs a marking translator to show which texts pass through translation
 * and which never do.
 */
#include "hm_api/engine/calculators/calculator.h"

#include "markingtranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// Sets only entType and leaves every other member at its default, so each output-name case below
// differs from the others only in its entropy type.
hm::CalculationParams withType(hm::EntropyType type)
{
    hm::CalculationParams params;
    params.entType = type;
    return params;
}

TEST(CalculatorNames, EntropyTypes)
{
    struct Case {
        int type;
        const char* name;
    };
    // The named values 3, 4, 8 and 9 are not contiguous; 5 and 0 sit in the gaps and -1 lies
    // below, so they check that any value without a name comes back empty.
    const Case cases[] = {{3, "PIG-RGB"}, {4, "PIG-Gray"}, {8, "PDG-Gray"}, {9, "PDG-RGB"},
                          {5, ""},        {0, ""},         {-1, ""}};
    for (const Case& c : cases) {
        const auto type = hm::EntropyType(c.type);
        EXPECT_EQ(hm::Calculator::entropyTypeName(type), QString::fromLatin1(c.name)) << c.type;
        // The item echoes the integer even when it has no name: for example, -1 gives type -1 with
        // an empty name and an empty description.
        const hm::EntropyTypeItem item = hm::Calculator::entropyTypeItem(type);
        EXPECT_EQ(item.type, c.type);
        EXPECT_EQ(item.name, QString::fromLatin1(c.name)) << c.type;
        // Type 4 is skipped because it alone carries a description, which is checked in full after
        // the loop.
        if (c.type != 4) {
            EXPECT_TRUE(item.description.isEmpty()) << c.type;
        }
    }
    EXPECT_EQ(hm::Calculator::entropyTypeItem(hm::ePIG_Gray).description,
              QStringLiteral("Point information gain calculated on the gray image.\n"
                             "The result is gray image."));
}

TEST(CalculatorNames, CalculationTypes)
{
    struct Case {
        int type;
        const char* shortName;
        const char* name;
        const char* description;
    };
    // Short and long names agree for the whole image and the cross but differ for the last two
    // ("Ellipse" against "Elliptical", "Rectangle" against "Rectangular"), so calculationTypeName
    // and item.name are checked separately.
    const Case cases[] = {
        {0, "Whole Image", "Whole Image",
         "The pixel information gain is calculated on the whole image."},
        {1, "Cross", "Cross",
         "The pixel information gain is calculated the cross given by pixel's coordinates in the "
         "image."},
        {2, "Ellipse", "Elliptical",
         "The pixel information gain is calculated the elliptical neighborhood of the pixel."},
        {3, "Rectangle", "Rectangular",
         "The pixel information gain is calculated the rectangular neighborhood of the pixel."},
        {4, "", "", ""},
        {-1, "", "", ""},
    };
    for (const Case& c : cases) {
        const auto type = hm::CalculationType(c.type);
        EXPECT_EQ(hm::Calculator::calculationTypeName(type), QString::fromLatin1(c.shortName));
        const hm::CalculationTypeItem item = hm::Calculator::calculationTypeItem(type);
        EXPECT_EQ(item.type, c.type);
        EXPECT_EQ(item.name, QString::fromLatin1(c.name)) << c.type;
        EXPECT_EQ(item.description, QString::fromLatin1(c.description)) << c.type;
    }
}

TEST(CalculatorNames, ProbabilityTypesAndFormulas)
{
    const hm::ProbabilityTypeItem histogram = hm::Calculator::probabilityItem(hm::eHistogram);
    EXPECT_EQ(histogram.type, 0);
    EXPECT_EQ(histogram.name, QStringLiteral("Histogram"));
    EXPECT_EQ(
        histogram.description,
        QStringLiteral("The probability of the pixel is calculated from the image histogram."));
    // Only type 0 is known, so the next integer, 1, gives an item of type 1 with both texts empty.
    const hm::ProbabilityTypeItem unknown = hm::Calculator::probabilityItem(hm::ProbabilityType(1));
    EXPECT_EQ(unknown.type, 1);
    EXPECT_TRUE(unknown.name.isEmpty() && unknown.description.isEmpty());

    EXPECT_EQ(hm::Calculator::formulaItem(hm::eShannon).name, QStringLiteral("Shannon"));
    EXPECT_EQ(hm::Calculator::formulaItem(hm::eRenyi).name, QStringLiteral("Renyi"));
    // Formula 2 comes after Shannon and Renyi, and like other unknown values it keeps its number
    // and gets an empty name.
    const hm::EntropyFormulaItem other = hm::Calculator::formulaItem(hm::EntropyFormula(2));
    EXPECT_EQ(other.formula, 2);
    EXPECT_TRUE(other.name.isEmpty());

    // The suffixes come without a leading dot; the file-list test shows each one appended after a
    // dot.
    EXPECT_EQ(hm::Calculator::matlabFileSuffix(), QStringLiteral("mat"));
    EXPECT_EQ(hm::Calculator::normFileSuffix(), QStringLiteral("eno"));
}

TEST(CalculatorNames, OutputBaseNames)
{
    struct Case {
        const char* input;
        hm::EntropyType type;
        const char* base;
    };
    // The base drops the file's folders and its last suffix, turns the remaining dots into
    // underscores and appends "_PIG" or "_PDG": "img.01.tif" loses ".tif", becomes "img_01", then
    // "img_01_PIG". In ".tif" nothing is left before the suffix, hence "_PIG".
    const Case cases[] = {
        {"img.01.tif", hm::ePIG_Gray, "img_01_PIG"},
        {"C:/data/cell.tif", hm::ePDG_RGB, "cell_PDG"},
        {"/data/run.2/a.b.png", hm::ePIG_RGB, "a_b_PIG"}, // a dot of the folder stays out
        {"/data/run.2/cell", hm::ePIG_RGB, "cell_PIG"},
        {"cell", hm::ePIG_RGB, "cell_PIG"},
        {".tif", hm::ePIG_Gray, "_PIG"},
        {"cell.tif", hm::ePDG_Gray, "cell_PDG"},
        {"cell.tif", hm::EntropyType(5), "cell_PDG"}, // every type but 3 and 4 is PDG
    };
    for (const Case& c : cases) {
        const hm::CalculationParams params = withType(c.type);
        const QString input = QString::fromLatin1(c.input);
        const QString base = QString::fromLatin1(c.base);
        EXPECT_EQ(hm::Calculator::outputBaseName(input, params), base) << c.input;
        // The signed variants add "(+)" or "(-)" after the type tag for every type, PIG types
        // included.
        EXPECT_EQ(hm::Calculator::outputBaseNamePlus(input, params), base + "(+)");
        EXPECT_EQ(hm::Calculator::outputBaseNameMinus(input, params), base + "(-)");
        // A PIG type yields one output base and any other type the plus-and-minus pair, so type 5
        // expects two names.
        const QStringList expected = hm::Calculator::isPIG(c.type)
                                         ? QStringList{base}
                                         : QStringList{base + "(+)", base + "(-)"};
        EXPECT_EQ(hm::Calculator::outputBaseNames(input, params), expected) << c.input;
    }
}

TEST(CalculatorNames, OutputFileLists)
{
    const QString input = QStringLiteral("cell.tif");
    const hm::CalculationParams pig = withType(hm::ePIG_RGB);
    const hm::CalculationParams pdg = withType(hm::ePDG_Gray);
    const hm::SavedEntropyItems both = hm::eEntropyImages | hm::eMatFiles;

    // The order is fixed: images first, then the .eno files, then the .mat file. Only the image
    // suffix is taken from the caller.
    EXPECT_EQ(hm::Calculator::outputFiles(input, pig, both, QStringLiteral("tif")),
              (QStringList{"cell_PIG.tif", "cell_PIG.eno", "cell_PIG.mat"}));
    // PDG images and .eno files come as a (+) and (-) pair, but there is a single .mat file, named
    // by the unsigned base.
    EXPECT_EQ(hm::Calculator::outputFiles(input, pdg, both, QStringLiteral("png")),
              (QStringList{"cell_PDG(+).png", "cell_PDG(-).png", "cell_PDG(+).eno",
                           "cell_PDG(-).eno", "cell_PDG.mat"}));
    // Saving only .mat files lists no image and no .eno file; the .eno files come with the images,
    // as the .jpg case shows.
    EXPECT_EQ(hm::Calculator::outputFiles(input, pdg, hm::eMatFiles, QStringLiteral("png")),
              QStringList{"cell_PDG.mat"});
    EXPECT_EQ(hm::Calculator::outputFiles(input, pig, hm::eEntropyImages, QStringLiteral("jpg")),
              (QStringList{"cell_PIG.jpg", "cell_PIG.eno"}));
    EXPECT_TRUE(
        hm::Calculator::outputFiles(input, pig, hm::SavedEntropyItems(), QStringLiteral("tif"))
            .isEmpty());

    EXPECT_EQ(hm::Calculator::outputImageFiles(input, pdg, QStringLiteral("bmp")),
              (QStringList{"cell_PDG(+).bmp", "cell_PDG(-).bmp"}));
    EXPECT_EQ(hm::Calculator::outputNormFiles(input, pig), QStringList{"cell_PIG.eno"});
    EXPECT_EQ(hm::Calculator::outputMatlabFiles(input, pdg), QStringList{"cell_PDG.mat"});
}

TEST(CalculatorNames, TrTextsAreTranslatedInTheCalculatorsContextOthersNever)
{
    quiltest::MarkingTranslator translator("hm::Calculator");
    // QCoreApplication keeps a pointer to the installed translator, so this stack object must be
    // removed before it is destroyed.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const QString shortName = hm::Calculator::calculationTypeName(hm::eEllipse);
    const hm::CalculationTypeItem calc = hm::Calculator::calculationTypeItem(hm::eRectangle);
    const hm::ProbabilityTypeItem probability = hm::Calculator::probabilityItem(hm::eHistogram);
    const hm::EntropyTypeItem gray = hm::Calculator::entropyTypeItem(hm::ePIG_Gray);
    const QString entropyName = hm::Calculator::entropyTypeName(hm::ePDG_RGB);
    const QString formula = hm::Calculator::formulaItem(hm::eRenyi).name;
    const QString base =
        hm::Calculator::outputBaseName(QStringLiteral("cell.tif"), withType(hm::ePIG_RGB));
    // Every value was captured as a QString while the translator was installed, so the checks
    // after its removal still see the translated texts.
    QCoreApplication::removeTranslator(&translator);

    // Angle brackets mark texts that went through the translator: type names, descriptions and the
    // probability item are translated.
    EXPECT_EQ(shortName, QStringLiteral("<Ellipse>"));
    EXPECT_EQ(calc.name, QStringLiteral("<Rectangular>"));
    EXPECT_EQ(calc.description, QStringLiteral("<The pixel information gain is calculated the "
                                               "rectangular neighborhood of the pixel.>"));
    EXPECT_EQ(probability.name, QStringLiteral("<Histogram>"));
    EXPECT_EQ(
        probability.description,
        QStringLiteral("<The probability of the pixel is calculated from the image histogram.>"));
    // Two texts, each translated on its own.
    EXPECT_EQ(gray.description,
              QStringLiteral("<Point information gain calculated on the gray image.\n>"
                             "<The result is gray image.>"));
    // Entropy type names, formula names and output base names come back unmarked, so output file
    // names do not change with the installed language.
    EXPECT_EQ(gray.name, QStringLiteral("PIG-Gray"));
    EXPECT_EQ(entropyName, QStringLiteral("PDG-RGB"));
    EXPECT_EQ(formula, QStringLiteral("Renyi"));
    EXPECT_EQ(base, QStringLiteral("cell_PIG"));
}

} // namespace
