// The engine's vocabulary as text, and the output file names derived from an input file.

#include "hm_api/engine/calculators/calculator.h"

#include <QFileInfo>

namespace hm {

namespace {

// Each calculation type has three texts: shortName is used by calculationTypeName, while name and
// description are used by calculationTypeItem.
struct CalculationTypeTexts {
    const char* shortName;
    const char* name;
    const char* description;
};

// Indexed by CalculationType.
const CalculationTypeTexts kCalculationTypes[] = {
    {QT_TRANSLATE_NOOP("hm::Calculator", "Whole Image"),
     QT_TRANSLATE_NOOP("hm::Calculator", "Whole Image"),
     QT_TRANSLATE_NOOP("hm::Calculator",
                       "The pixel information gain is calculated on the whole image.")},
    {QT_TRANSLATE_NOOP("hm::Calculator", "Cross"), QT_TRANSLATE_NOOP("hm::Calculator", "Cross"),
     QT_TRANSLATE_NOOP(
         "hm::Calculator",
         "The pixel information gain is calculated the cross given by pixel's coordinates "
         "in the image.")},
    {QT_TRANSLATE_NOOP("hm::Calculator", "Ellipse"),
     QT_TRANSLATE_NOOP("hm::Calculator", "Elliptical"),
     QT_TRANSLATE_NOOP(
         "hm::Calculator",
         "The pixel information gain is calculated the elliptical neighborhood of the "
         "pixel.")},
    {QT_TRANSLATE_NOOP("hm::Calculator", "Rectangle"),
     QT_TRANSLATE_NOOP("hm::Calculator", "Rectangular"),
     QT_TRANSLATE_NOOP(
         "hm::Calculator",
         "The pixel information gain is calculated the rectangular neighborhood of the "
         "pixel.")},
};

// The table must follow the order of CalculationType; a value outside it gives null, which the
// callers turn into empty texts.
const CalculationTypeTexts* calculationTypeTexts(CalculationType type)
{
    const int count = int(sizeof(kCalculationTypes) / sizeof(kCalculationTypes[0]));
    // For example, type 3 gives the Rectangle entry, while 4 or -1 give null.
    return type >= 0 && type < count ? &kCalculationTypes[type] : nullptr;
}

// Joins each base name and the suffix with a dot and keeps the order, so {"a_PIG"} with "eno"
// gives {"a_PIG.eno"}.
QStringList withSuffix(const QStringList& baseNames, const QString& suffix)
{
    QStringList files;
    for (const QString& base : baseNames)
        files.append(base + QLatin1Char('.') + suffix);
    return files;
}

} // namespace

// These names are fixed and not translated; a value not listed here falls out of the switch and
// gets an empty name.
QString Calculator::entropyTypeName(EntropyType type)
{
    switch (type) {
    case ePIG_RGB:
        return QStringLiteral("PIG-RGB");
    case ePIG_Gray:
        return QStringLiteral("PIG-Gray");
    case ePDG_Gray:
        return QStringLiteral("PDG-Gray");
    case ePDG_RGB:
        return QStringLiteral("PDG-RGB");
    }
    return QString();
}

QString Calculator::calculationTypeName(CalculationType type)
{
    const CalculationTypeTexts* texts = calculationTypeTexts(type);
    // tr looks up, in the hm::Calculator context, the text that QT_TRANSLATE_NOOP only marked for
    // translation.
    return texts ? tr(texts->shortName) : QString();
}

EntropyTypeItem Calculator::entropyTypeItem(EntropyType type)
{
    EntropyTypeItem item{type, entropyTypeName(type), QString()};
    // PIG-Gray is the only type given a description; every other type keeps an empty one.
    if (type == ePIG_Gray)
        item.description = tr("Point information gain calculated on the gray image.\n") +
                           tr("The result is gray image.");
    return item;
}

CalculationTypeItem Calculator::calculationTypeItem(CalculationType type)
{
    const CalculationTypeTexts* texts = calculationTypeTexts(type);
    if (!texts)
        return CalculationTypeItem{type, QString(), QString()};
    return CalculationTypeItem{type, tr(texts->name), tr(texts->description)};
}

ProbabilityTypeItem Calculator::probabilityItem(ProbabilityType type)
{
    // Histogram is the only probability type that has texts.
    if (type != eHistogram)
        return ProbabilityTypeItem{type, QString(), QString()};
    return ProbabilityTypeItem{
        type, tr("Histogram"),
        tr("The probability of the pixel is calculated from the image histogram.")};
}

EntropyFormulaItem Calculator::formulaItem(EntropyFormula formula)
{
    switch (formula) {
    case eShannon:
        // Formula names are returned untranslated.
        return EntropyFormulaItem{formula, QStringLiteral("Shannon")};
    case eRenyi:
        return EntropyFormulaItem{formula, QStringLiteral("Renyi")};
    }
    return EntropyFormulaItem{formula, QString()};
}

QString Calculator::matlabFileSuffix() { return QStringLiteral("mat"); }

QString Calculator::normFileSuffix() { return QStringLiteral("eno"); }

QString Calculator::outputBaseName(const QString& inputFile, const CalculationParams& params)
{
    // completeBaseName drops the directory and only the last suffix: "/d/scan.v2.tif" gives
    // "scan.v2", then "scan_v2", then "scan_v2_PIG".
    QString base = QFileInfo(inputFile).completeBaseName();
    base.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Every type that is not PIG gets "_PDG", including values outside the enumeration.
    return base + (isPIG(params.entType) ? QStringLiteral("_PIG") : QStringLiteral("_PDG"));
}

QString Calculator::outputBaseNamePlus(const QString& inputFile, const CalculationParams& params)
{
    // For example, "scan_v2_PDG(+)".
    return outputBaseName(inputFile, params) + QStringLiteral("(+)");
}

QString Calculator::outputBaseNameMinus(const QString& inputFile, const CalculationParams& params)
{
    return outputBaseName(inputFile, params) + QStringLiteral("(-)");
}

QStringList Calculator::outputBaseNames(const QString& inputFile, const CalculationParams& params)
{
    // A PIG result has one name; every other type has the plus name first, then the minus name.
    if (isPIG(params.entType))
        return {outputBaseName(inputFile, params)};
    return {outputBaseNamePlus(inputFile, params), outputBaseNameMinus(inputFile, params)};
}

QStringList Calculator::outputImageFiles(const QString& inputFile, const CalculationParams& params,
                                         const QString& extension)
{
    // The extension is given without a dot: "png" gives "scan_v2_PDG(+).png" and
    // "scan_v2_PDG(-).png".
    return withSuffix(outputBaseNames(inputFile, params), extension);
}

QStringList Calculator::outputMatlabFiles(const QString& inputFile, const CalculationParams& params)
{
    // One MAT file holds both signs of a PDG result.
    return withSuffix({outputBaseName(inputFile, params)}, matlabFileSuffix());
}

QStringList Calculator::outputNormFiles(const QString& inputFile, const CalculationParams& params)
{
    // There is one norm file per image name, so a PDG result gets two.
    return withSuffix(outputBaseNames(inputFile, params), normFileSuffix());
}

QStringList Calculator::outputFiles(const QString& inputFile, const CalculationParams& params,
                                    SavedEntropyItems items, const QString& imageExtension)
{
    QStringList files;
    // Files are listed as images, then norm files, then the MAT file; a PDG result with both flags
    // set gives five names.
    if (items.testFlag(eEntropyImages))
        files << outputImageFiles(inputFile, params, imageExtension)
              << outputNormFiles(inputFile, params);
    if (items.testFlag(eMatFiles))
        files << outputMatlabFiles(inputFile, params);
    return files;
}

} // namespace hm
