/*
 * Edits an entropy calculation for a project item on a copy of it: the entropy type, the formula's
 * alpha, and the calculation window with its sizes and angle. Each control's slot writes into the
 * copy at once, and the preview, which points at the copy, is repainted. accept() copies the copy
 * back over the caller's item, while reject() leaves the caller's item untouched. run() is the
 * entry point and reports which of the two ended the dialog.
 */
#include "hemtrel/entropydlg.h"

#include "hemtrel/calculationpreview.h"
#include "hemtrel/windowside.h"
#include "ui_entropydlg.h"

#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/params/parameterkeys.h"
#include "zvcore/buffers/imagebuf.h"

#include <QHBoxLayout>

namespace hm {
namespace gui {

namespace {

constexpr double kPi = 3.141592653589793;

// Angles are stored in radians and shown in degrees; 90 degrees are stored as about 1.5708.
double Degrees(double radians) { return radians * 180.0 / kPi; }
double Radians(double degrees) { return degrees * kPi / 180.0; }

// Colour inputs: three channels, or a raw mosaic of one channel, which is split into its
// colour planes.
bool ColourInput(ImageType imageType, const zv::SxImageInfo* imageInfo)
{
    // Without image information the input counts as grey.
    const int channels = imageInfo ? imageInfo->channels : 0;
    return (imageType == eImageRGBOrGray && channels == 3) ||
           (imageType == eImageBayerRaw && channels == 1);
}

// Texts the dialog sets itself are translated in its form's context, like the form's own.
QString FormText(const char* text) { return QCoreApplication::translate("EntropyDlg", text); }

void InsertDefault(QMap<QString, QVariant>& map, const QString& key, const QVariant& value)
{
    // Values already present are kept, so only missing keys get defaults.
    if (!map.contains(key))
        map.insert(key, value);
}

} // namespace

// Blocks in exec() until the dialog ends; true means it was accepted, false that it was rejected.
bool EntropyDlg::run(QWidget* parent, ProjectItem* item, ImageType imageType,
                     const zv::SxImageInfo* imageInfo)
{
    // accept() and reject() overwrite this flag through the pointer the dialog holds.
    bool accepted = true;
    EntropyDlg dialog(parent, item, imageType, imageInfo, &accepted);
    dialog.exec();
    return accepted;
}

EntropyDlg::EntropyDlg(QWidget* parent, ProjectItem* callersItem, ImageType imageType,
                       const zv::SxImageInfo* imageInfo, bool* accepted)
    : QDialog(parent), form(new Ui::EntropyDlg), target(callersItem), item(*callersItem),
      acceptedFlag(accepted)
{
    form->setupUi(this);

    const EntropyType colour[] = {ePIG_RGB, ePDG_RGB};
    const EntropyType gray[] = {ePIG_Gray, ePDG_Gray};
    // Only the two entropy types that fit the input's colour are offered.
    for (EntropyType type : ColourInput(imageType, imageInfo) ? colour : gray)
        form->comboEntropy->addItem(Calculator::entropyTypeName(type), int(type));
    const int entropyIndex = form->comboEntropy->findData(int(item.calcParams.entType));
    // A stored type that is not offered here, such as a grey type for a colour input, is replaced
    // in the copy by the first entry.
    if (entropyIndex >= 0) {
        form->comboEntropy->setCurrentIndex(entropyIndex);
    } else {
        form->comboEntropy->setCurrentIndex(0);
        item.calcParams.entType = EntropyType(form->comboEntropy->itemData(0).toInt());
    }

    for (CalculationType type : {eWholeImage, eCross, eRectangle, eEllipse})
        form->comboCalculation->addItem(Calculator::calculationTypeName(type), int(type));
    form->comboCalculation->setCurrentIndex(
        form->comboCalculation->findData(int(item.calcSettings.calcType)));

    QMap<QString, QVariant>& formulaParams = item.calcParams.formulaParams;
    // Defaults are set before the controls are loaded, so every key read below exists.
    InsertDefault(formulaParams, param::kAlpha, param::kAlphaDefault);
    QMap<QString, QVariant>& ctrParams = item.calcSettings.ctrParams;
    InsertDefault(ctrParams, param::kHalfHeight, param::kHalfSizeDefault);
    InsertDefault(ctrParams, param::kHalfWidth, param::kHalfSizeDefault);
    InsertDefault(ctrParams, param::kHalfAxisA, param::kHalfAxisDefault);
    InsertDefault(ctrParams, param::kHalfAxisB, param::kHalfAxisDefault);
    InsertDefault(ctrParams, param::kPhi, param::kPhiDefault);

    form->spinAlpha->setValue(formulaParams.value(param::kAlpha).toDouble());
    loadWindowControls();

    // The preview paints the dialog's copy, so it shows changes that have not yet been accepted.
    preview = new CalculationPreview(&item, form->panelPreview);
    auto* previewLayout = new QHBoxLayout(form->panelPreview);
    previewLayout->addWidget(preview);

    // Connected only after the controls hold their loaded values, so setting those values does not
    // run the slots and rewrite the copy.
    connect(form->comboEntropy, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EntropyDlg::onEntropyTypeChanged);
    connect(form->spinAlpha, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &EntropyDlg::onAlphaChanged);
    connect(form->comboCalculation, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EntropyDlg::onCalculationChanged);
    connect(form->spinHW_A, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &EntropyDlg::onHW_A_Changed);
    connect(form->spinHH_B, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &EntropyDlg::onHH_B_Changed);
    connect(form->spinPhi, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &EntropyDlg::onPhiChanged);

    // Sets the enabling, labels, size text and height range for the loaded type.
    updateControls();
}

EntropyDlg::~EntropyDlg() { delete form; }

void EntropyDlg::accept()
{
    *acceptedFlag = true;
    *target = item;
    // The flag and the caller's item are set before the base class ends the dialog.
    QDialog::accept();
}

void EntropyDlg::reject()
{
    *acceptedFlag = false;
    QDialog::reject();
}

void EntropyDlg::onEntropyTypeChanged(int index)
{
    item.calcParams.entType = EntropyType(form->comboEntropy->itemData(index).toInt());
}

void EntropyDlg::onCalculationChanged(int index)
{
    item.calcSettings.calcType = CalculationType(form->comboCalculation->itemData(index).toInt());
    // An ellipse's narrowed height range would clamp a rectangle's height as it is loaded
    // whenever the width shown stays the same; the range is narrowed again below.
    form->spinHH_B->setRange(form->spinHW_A->minimum(), form->spinHW_A->maximum());
    // Values that change while loading run the size slots, which store the values just read under
    // the new type's keys.
    loadWindowControls();
    updateControls();
    preview->update();
}

void EntropyDlg::onAlphaChanged(double value)
{
    item.calcParams.formulaParams.insert(param::kAlpha, value);
    // An alpha of exactly 1 selects Shannon; any other alpha selects Rényi.
    item.calcParams.formula = value == 1.0 ? eShannon : eRenyi;
}

void EntropyDlg::onHW_A_Changed(int value)
{
    storeWindowSize(param::kHalfWidth, param::kHalfAxisA, value);
}

void EntropyDlg::onHH_B_Changed(int val)
{
    storeWindowSize(param::kHalfHeight, param::kHalfAxisB, val);
}

void EntropyDlg::storeWindowSize(const QString& rectangleKey, const QString& ellipseKey, int value)
{
    // For the whole image or the cross the value is not stored.
    if (item.calcSettings.calcType == eRectangle)
        item.calcSettings.ctrParams.insert(rectangleKey, value);
    else if (item.calcSettings.calcType == eEllipse)
        item.calcSettings.ctrParams.insert(ellipseKey, value);
    // For an ellipse, b may not exceed a. With a = 10 and b = 8, lowering a to 5 clamps b to 5,
    // and b's own slot then stores 5.
    updateHeightRange();
    updateSizeLabel();
    preview->update();
}

void EntropyDlg::onPhiChanged(double degrees)
{
    // The angle is shown in degrees, stored in radians, and kept only for an ellipse.
    if (item.calcSettings.calcType == eEllipse)
        item.calcSettings.ctrParams.insert(param::kPhi, Radians(degrees));
    updateSizeLabel();
    preview->update();
}

void EntropyDlg::loadWindowControls()
{
    // All values are read before the first control changes: a new width can narrow the
    // height's range, whose slot then overwrites the stored height.
    const QMap<QString, QVariant> params = item.calcSettings.ctrParams;
    // For the whole image or the cross the spin boxes keep their previous values.
    if (item.calcSettings.calcType == eRectangle) {
        form->spinHW_A->setValue(params.value(param::kHalfWidth).toInt());
        form->spinHH_B->setValue(params.value(param::kHalfHeight).toInt());
    } else if (item.calcSettings.calcType == eEllipse) {
        form->spinHW_A->setValue(params.value(param::kHalfAxisA).toInt());
        form->spinHH_B->setValue(params.value(param::kHalfAxisB).toInt());
        form->spinPhi->setValue(Degrees(params.value(param::kPhi).toDouble()));
    }
}

void EntropyDlg::updateControls()
{
    const CalculationType type = item.calcSettings.calcType;
    const bool sizes = type == eRectangle || type == eEllipse;
    for (QWidget* w :
         {static_cast<QWidget*>(form->labelHW_A), static_cast<QWidget*>(form->spinHW_A),
          static_cast<QWidget*>(form->labelHH_B), static_cast<QWidget*>(form->spinHH_B)})
        w->setEnabled(sizes);
    form->labelPhi->setEnabled(type == eEllipse);
    form->spinPhi->setEnabled(type == eEllipse);
    // For the whole image and the cross the labels keep their last text while disabled.
    if (type == eRectangle) {
        form->labelHW_A->setText(FormText("Width/2"));
        form->labelHH_B->setText(FormText("Height/2"));
    } else if (type == eEllipse) {
        form->labelHW_A->setText(FormText("a"));
        form->labelHH_B->setText(FormText("b"));
    }
    updateSizeLabel();
    updateHeightRange();
}

void EntropyDlg::updateHeightRange()
{
    // The rectangle's height spans the same range as its width; the ellipse's b is capped by the
    // current a.
    if (item.calcSettings.calcType == eRectangle)
        form->spinHH_B->setRange(form->spinHW_A->minimum(), form->spinHW_A->maximum());
    else if (item.calcSettings.calcType == eEllipse)
        form->spinHH_B->setRange(form->spinHW_A->minimum(), form->spinHW_A->value());
}

void EntropyDlg::updateSizeLabel()
{
    const QMap<QString, QVariant>& params = item.calcSettings.ctrParams;
    const auto side = [&params](const QString& key) { return WindowSide(params.value(key)); };
    QString text;
    // The whole image and the cross clear the label.
    if (item.calcSettings.calcType == eRectangle)
        text = QStringLiteral("%1x%2").arg(side(param::kHalfWidth)).arg(side(param::kHalfHeight));
    else if (item.calcSettings.calcType == eEllipse)
        text = QStringLiteral("%1x%2, %L3°")
                   .arg(side(param::kHalfAxisA))
                   .arg(side(param::kHalfAxisB))
                   .arg(Degrees(params.value(param::kPhi).toDouble()));
    form->labelSize->setText(text);
}

} // namespace gui
} // namespace hm
