/*
 * Fills one tree row from the project configuration stored under the row's key. Column 0 shows the
 * entropy type name, column 1 the alpha, column 2 the calculation type with its window, and column
 * 3 an icon for the processed state. item() looks the configuration up through the project on
 * every call, so refresh and state always read the current entry. A key the project no longer
 * holds gives state 0, and refresh then leaves the texts as they were.
 */
#include "hemtrel/hmtreewidgetitem.h"

#include "hemtrel/windowside.h"

#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/params/parameterkeys.h"
#include "hm_api/project/project.h"

#include <QCoreApplication>
#include <QIcon>

namespace hm {
namespace gui {

namespace {

// A rectangle gives its half-width and half-height through WindowSide. An ellipse gives both
// half-axes and phi, in locale format with up to six significant digits. Any other calculation
// type adds no text.
QString WindowText(const CalculatorSettings& settings)
{
    const auto side = [&](const QString& key) { return WindowSide(settings.ctrParams.value(key)); };
    switch (settings.calcType) {
    case eRectangle:
        return QStringLiteral("(%1x%2)").arg(side(param::kHalfWidth)).arg(side(param::kHalfHeight));
    case eEllipse:
        return QStringLiteral("(%1x%2; %L3)")
            .arg(side(param::kHalfAxisA))
            .arg(side(param::kHalfAxisB))
            .arg(settings.ctrParams.value(param::kPhi).toDouble(), 0, 'g', 6);
    default:
        return QString();
    }
}

} // namespace

HMTreeWidgetItem::HMTreeWidgetItem(Project* project, const QString& key)
    : QTreeWidgetItem(0), m_project(project), m_key(key)
{
    // Run at once so a new row shows its texts before it is inserted.
    refresh();
}

HMTreeWidgetItem::~HMTreeWidgetItem() = default;

// A row built with a null project always yields null.
ProjectItem* HMTreeWidgetItem::item() const { return m_project ? m_project->item(m_key) : nullptr; }

int HMTreeWidgetItem::state() const
{
    const ProjectItem* configuration = item();
    return configuration && !configuration->processedFiles.isEmpty() ? 2 : 0;
}

void HMTreeWidgetItem::refresh()
{
    const ProjectItem* configuration = item();
    if (!configuration)
        return;
    const CalculationParams& params = configuration->calcParams;
    setText(0, Calculator::entropyTypeName(EntropyType(params.entType)));
    // A configuration without an alpha entry shows 1.0. With four fixed decimals, 2 reads
    // "2.0000", using the locale's decimal separator.
    const double alpha = params.formulaParams.value(param::kAlpha, 1.0).toDouble();
    setText(1, QStringLiteral("%L1").arg(alpha, 0, 'f', 4));
    const CalculatorSettings& settings = configuration->calcSettings;
    setText(2, Calculator::calculationTypeName(settings.calcType) + WindowText(settings));
    setIcon(3, QIcon(state() == 2 ? QStringLiteral(":/icons/okay.png")
                                  : QStringLiteral(":/icons/new.png")));
}

} // namespace gui
} // namespace hm
