// Output sub-folder names of configurations and the accepted input and offered output formats.

#include "hm_api/project/project.h"

#include "hm_api/engine/params/parameterkeys.h"

#include <QFileInfo>

#include <cmath>

namespace hm {

// The accepted input extensions, in lower case and without a dot. The list is shared by every
// Project. registerInputImageExtension extends it at run time, and supportedInputFormatFilter
// turns it into filters in this order.
QStringList Project::_extensions = {
    QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tif"),
    QStringLiteral("tiff"), QStringLiteral("bmp"),  QStringLiteral("mat"), QStringLiteral("txt"),
};

namespace {

// Numbers in folder names always use '.': QString::number ignores the user's locale.
QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Window sizes from half sizes; 64-bit so that any stored integer gives its true size.
QString FullSize(const QVariant& half) { return QString::number(2 * qint64(half.toInt()) + 1); }

// A value outside the four cases gives empty text, and suggestItemSubdir then adds no dash after
// it.
QString EntropyPart(EntropyType type)
{
    switch (type) {
    case ePIG_RGB:
        return QStringLiteral("PIG_RGB");
    case ePIG_Gray:
        return QStringLiteral("PIG_Gray");
    case ePDG_Gray:
        return QStringLiteral("PDG_Gray");
    case ePDG_RGB:
        return QStringLiteral("PDG_RGB");
    }
    return {};
}

QString NeighbourhoodPart(const CalculatorSettings& settings)
{
    const QMap<QString, QVariant>& p = settings.ctrParams;
    switch (settings.calcType) {
    case eWholeImage:
        return QStringLiteral("Whole");
    case eCross:
        return QStringLiteral("Cross");
    case eEllipse: {
        QString text = QStringLiteral("Ellip");
        const QString& a = param::kHalfAxisA;
        const QString& b = param::kHalfAxisB;
        const QString& phi = param::kPhi;
        if (p.contains(a) && p.contains(b) && p.contains(phi)) {
            // The angle is stored in radians and shown in degrees with one decimal. For example,
            // half axes 3 and 2 with phi π/4 give "Ellip(7x5,45.0)". If any of the three keys is
            // missing, the text is just "Ellip".
            const double degrees = p.value(phi).toDouble() * 180.0 / M_PI;
            text += QStringLiteral("(%1x%2,%3)")
                        .arg(FullSize(p.value(a)), FullSize(p.value(b)), Fixed(degrees, 1));
        }
        return text;
    }
    case eRectangle: {
        QString text = QStringLiteral("Rect");
        const QString& hw = param::kHalfWidth;
        const QString& hh = param::kHalfHeight;
        // For example, half width 4 and half height 1 give "Rect(9x3)". If either key is missing,
        // the text is just "Rect".
        if (p.contains(hw) && p.contains(hh))
            text += QStringLiteral("(%1x%2)").arg(FullSize(p.value(hw)), FullSize(p.value(hh)));
        return text;
    }
    }
    return {};
}

// Shannon always gives "(1.0000)", in the same four-decimal form that Rényi gives for alpha 1. A
// Rényi record without alpha uses kAlphaDefault.
QString FormulaPart(const CalculationParams& params)
{
    switch (params.formula) {
    case eShannon:
        return QStringLiteral("(1.0000)");
    case eRenyi: {
        const double alpha =
            params.formulaParams.value(param::kAlpha, param::kAlphaDefault).toDouble();
        return QStringLiteral("(%1)").arg(Fixed(alpha, 4));
    }
    }
    return {};
}

} // namespace

// Parts are joined with '-', and a dash is added only after non-empty text. For example, PIG_RGB,
// a cross and Rényi with alpha 2 give "PIG_RGB-Cross-(2.0000)".
QString Project::suggestItemSubdir(const CalculationParams& params, CalculatorSettings settings)
{
    QString name = EntropyPart(params.entType);
    if (!name.isEmpty())
        name += QLatin1Char('-');
    name += NeighbourhoodPart(settings);
    if (!name.isEmpty())
        name += QLatin1Char('-');
    name += FormulaPart(params);
    return name;
}

QStringList Project::supportedInputFormatFilter()
{
    QStringList filters;
    for (const QString& extension : qAsConst(_extensions))
        filters.append(QStringLiteral("*.") + extension);
    return filters;
}

// The suffix is the text after the last dot, lowered before the lookup, so "a.TIF" is accepted. A
// name without a dot has an empty suffix, which is not in the list.
bool Project::isSupportedInputImage(const QString& path)
{
    return _extensions.contains(QFileInfo(path).suffix().toLower());
}

// The extension is lowered before the duplicate check, so "PNG" adds nothing when "png" is already
// listed.
void Project::registerInputImageExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    if (!_extensions.contains(lower))
        _extensions.append(lower);
}

QStringList Project::supportedOutputFormatFilter()
{
    return {QStringLiteral("*.tif"), QStringLiteral("*.jpg"), QStringLiteral("*.png"),
            QStringLiteral("*.bmp")};
}

// mid(1) drops only the '*', so the dot stays: "*.tif" gives ".tif".
QStringList Project::supportedOutputFormatExtensions()
{
    QStringList extensions;
    for (const QString& filter : supportedOutputFormatFilter())
        extensions.append(filter.mid(1));
    return extensions;
}

// True only when the folder text is non-empty and names an existing directory at the moment of the
// call.
bool Project::valid() const { return !m_dir.isEmpty() && QFileInfo(m_dir).isDir(); }

} // namespace hm
