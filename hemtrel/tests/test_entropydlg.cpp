/*
 * Tests EntropyDlg and its CalculationPreview. The dialog edits a copy of a project item's entropy
 * type, alpha and formula, and calculation window, and writes the copy back only on accept. Opened
 * builds the dialog on an item made from a Config, with a chosen image type and channel count, and
 * its ok() accepts and returns the written item. Groups cover the form's widgets and layout, which
 * entropy types are offered, and how alpha picks the formula. Further groups cover how each window
 * type's controls load, clamp and store their keys, running the dialog modally, and pixel checks
 * of the preview's painting.
 */
#include "hemtrel/calculationpreview.h"
#include "hemtrel/calculationpreview_p.h"
#include "hemtrel/entropydlg.h"
#include "maindlgtest.h"
#include "markingtranslator.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

// Lets GoogleTest print QStrings as quoted text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using hm::gui::CalculationPreview;
using hm::gui::EntropyDlg;
using namespace hemtreltest;

// The keys by their text, so that a renamed key constant shows.
const QString kHw = QStringLiteral("hw");
const QString kHh = QStringLiteral("hh");
const QString kA = QStringLiteral("a");
const QString kB = QStringLiteral("b");
const QString kPhi = QStringLiteral("phi");
const QString kAlpha = QStringLiteral("alpha");

// A configuration as a test gives it; maps hold only what the test names.
struct Config {
    // The defaults let a test name only what it needs: whole image, empty maps, PIG-RGB and
    // Shannon.
    Config(hm::CalculationType calc = hm::eWholeImage, QVariantMap ctr = {},
           QVariantMap formulaParams = {}, hm::EntropyType entType = hm::ePIG_RGB,
           hm::EntropyFormula formula = hm::eShannon)
        : calc(calc), ctr(std::move(ctr)), formulaParams(std::move(formulaParams)),
          entType(entType), formula(formula)
    {}

    hm::CalculationType calc;
    QVariantMap ctr;
    QVariantMap formulaParams;
    hm::EntropyType entType;
    hm::EntropyFormula formula;
};

// Only the five fields the dialog edits are set; every other field keeps ProjectItem's default.
hm::ProjectItem MakeItem(const Config& c)
{
    hm::ProjectItem item;
    item.calcSettings.calcType = c.calc;
    item.calcSettings.ctrParams = c.ctr;
    item.calcParams.formulaParams = c.formulaParams;
    item.calcParams.entType = c.entType;
    item.calcParams.formula = c.formula;
    return item;
}

// Compares only the edited fields; OkKeepsTheItemsOtherFields checks the rest.
void ExpectSameConfiguration(const hm::ProjectItem& actual, const hm::ProjectItem& expected)
{
    EXPECT_EQ(actual.calcParams.entType, expected.calcParams.entType);
    EXPECT_EQ(actual.calcParams.formula, expected.calcParams.formula);
    EXPECT_EQ(actual.calcParams.formulaParams, expected.calcParams.formulaParams);
    EXPECT_EQ(actual.calcSettings.calcType, expected.calcSettings.calcType);
    EXPECT_EQ(actual.calcSettings.ctrParams, expected.calcSettings.ctrParams);
}

// The dialog opened on a caller's item, as the main dialog opens it.
struct Opened {
    // The dialog gets pointers to target, info and accepted. Since dialog is declared last, it is
    // built after them and destroyed before them, so its pointers stay valid for its whole life.
    explicit Opened(const hm::ProjectItem& item, hm::ImageType imageType = hm::eImageRGBOrGray,
                    int channels = 3)
        : target(item)
    {
        info.channels = channels;
        dialog = std::make_unique<EntropyDlg>(nullptr, &target, imageType, &info, &accepted);
    }

    template <class T> T* child(const char* name) const
    {
        // A missing child fails here, by name, before the null pointer is used.
        T* w = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* entropy() const { return child<QComboBox>("comboEntropy"); }
    QComboBox* calculation() const { return child<QComboBox>("comboCalculation"); }
    QDoubleSpinBox* alpha() const { return child<QDoubleSpinBox>("spinAlpha"); }
    QSpinBox* hwA() const { return child<QSpinBox>("spinHW_A"); }
    QSpinBox* hhB() const { return child<QSpinBox>("spinHH_B"); }
    QDoubleSpinBox* phi() const { return child<QDoubleSpinBox>("spinPhi"); }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }

    void chooseCalculation(hm::CalculationType type) const
    {
        // The item is selected by its data, the enum value, so the test does not depend on the
        // order of the combo's entries.
        calculation()->setCurrentIndex(calculation()->findData(int(type)));
    }
    // The edited copy as OK hands it back.
    const hm::ProjectItem& ok()
    {
        // Accepting writes the edited copy into target and sets accepted, which is what the dialog
        // returns to its caller.
        dialog->accept();
        EXPECT_TRUE(accepted);
        return target;
    }

    hm::ProjectItem target;
    zv::SxImageInfo info;
    bool accepted = false;
    std::unique_ptr<EntropyDlg> dialog;
};

QStringList ComboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

QList<int> ComboData(const QComboBox* combo)
{
    QList<int> data;
    for (int i = 0; i < combo->count(); ++i)
        data << combo->itemData(i).toInt();
    return data;
}

// ---------------------------------------------------------------------------------------
// The form

TEST(EntropyDlgForm, WidgetsTextsAndRanges)
{
    // An all-default item: whole image and PIG-RGB on a three-channel RGB image.
    Opened d(MakeItem({}));
    const QDialog& dlg = *d.dialog;
    EXPECT_EQ(dlg.objectName(), QStringLiteral("EntropyDlg"));
    EXPECT_EQ(dlg.size(), QSize(421, 207));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Entropy"));
    EXPECT_EQ(dlg.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(dlg.isModal());

    const struct {
        const char* name;
        const char* text;
    } labels[] = {{"label", "Entropy Type"},   {"label_2", "Alpha"},
                  {"label_3", "Calculation"},  {"labelHW_A", "1/2 Width"},
                  {"labelHH_B", "1/2 Height"}, {"labelPhi", "Phi"}};
    for (const auto& l : labels)
        EXPECT_EQ(d.text(l.name), QString::fromUtf8(l.text)) << l.name;
    EXPECT_EQ(d.child<QLabel>("labelHW_A")->minimumWidth(), 20);
    EXPECT_TRUE(d.child<QLabel>("labelSize")->alignment() & Qt::AlignHCenter);

    const QDoubleSpinBox* alpha = d.alpha();
    EXPECT_EQ(alpha->decimals(), 4);
    EXPECT_EQ(alpha->minimum(), 0.0);
    EXPECT_EQ(alpha->maximum(), 999999999.0);
    EXPECT_EQ(alpha->singleStep(), 0.1);

    for (const QSpinBox* spin : {d.hwA(), d.hhB()}) {
        EXPECT_EQ(spin->minimum(), 1) << spin->objectName().toStdString();
        EXPECT_EQ(spin->maximum(), 100000) << spin->objectName().toStdString();
        EXPECT_EQ(spin->singleStep(), 1);
        EXPECT_EQ(spin->suffix(), QStringLiteral(" px"));
    }
    EXPECT_EQ(d.hwA()->minimumWidth(), 70);

    const QDoubleSpinBox* phi = d.phi();
    EXPECT_EQ(phi->minimum(), 0.0);
    EXPECT_EQ(phi->maximum(), 180.0);
    EXPECT_EQ(phi->decimals(), 2);
    EXPECT_EQ(phi->singleStep(), 1.0);
    EXPECT_EQ(phi->suffix(), QString::fromUtf8("°"));

    const QWidget* panel = d.child<QWidget>("panelPreview");
    EXPECT_EQ(panel->minimumWidth(), 200);
    EXPECT_EQ(panel->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The panel holds exactly one preview widget.
    ASSERT_EQ(panel->findChildren<CalculationPreview*>().size(), 1);

    const QDialogButtonBox* box = d.child<QDialogButtonBox>("buttonBox");
    EXPECT_EQ(box->orientation(), Qt::Horizontal);
    EXPECT_EQ(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

// Left the three choices over the indented window sizes, right the preview over its size.
TEST(EntropyDlgForm, ChoicesLeftPreviewRightButtonsBelow)
{
    Opened d(MakeItem({hm::eRectangle, {{kHw, 10}, {kHh, 5}}}));
    d.dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.dialog.get()));
    // Maps each widget's corner into dialog coordinates, so widgets in different nested layouts
    // compare in one frame.
    const auto rect = [&d](const char* name) {
        QWidget* w = d.child<QWidget>(name);
        return QRect(w->mapTo(d.dialog.get(), QPoint(0, 0)), w->size());
    };
    EXPECT_LT(rect("comboCalculation").bottom(), rect("labelHW_A").top());
    // The window pairs stand indented by the spacer.
    EXPECT_GE(rect("labelHW_A").left(), rect("label_3").left() + 63);
    EXPECT_LT(rect("spinHW_A").right(), rect("panelPreview").left());
    EXPECT_LT(rect("comboEntropy").right(), rect("panelPreview").left());
    EXPECT_LT(rect("panelPreview").bottom(), rect("labelSize").top());
    EXPECT_LT(rect("labelSize").bottom(), rect("buttonBox").top());
    EXPECT_LT(rect("spinPhi").bottom(), rect("buttonBox").top());
}

TEST(EntropyDlgForm, TextsPassThroughTheDialogsContext)
{
    // As the expectations below show, texts looked up in the "EntropyDlg" context come back in
    // angle brackets; a text without brackets was not translated in that context.
    quiltest::MarkingTranslator marking("EntropyDlg");
    QCoreApplication::installTranslator(&marking);
    Opened whole(MakeItem({}));
    Opened rectangle(MakeItem({hm::eRectangle}));
    Opened ellipse(MakeItem({hm::eEllipse}));
    // The translator is removed once the dialogs are built and before it leaves scope, so the
    // checks cover the texts set while the dialogs were being built.
    QCoreApplication::removeTranslator(&marking);

    EXPECT_EQ(whole.dialog->windowTitle(), QStringLiteral("<Entropy>"));
    EXPECT_EQ(whole.text("label"), QStringLiteral("<Entropy Type>"));
    EXPECT_EQ(whole.text("labelHW_A"), QStringLiteral("<1/2 Width>"));
    EXPECT_EQ(whole.hwA()->suffix(), QStringLiteral("< px>"));
    // The rectangle and the ellipse replace the size labels with their own texts, which also go
    // through the dialog's context.
    EXPECT_EQ(rectangle.text("labelHW_A"), QStringLiteral("<Width/2>"));
    EXPECT_EQ(rectangle.text("labelHH_B"), QStringLiteral("<Height/2>"));
    EXPECT_EQ(ellipse.text("labelHW_A"), QStringLiteral("<a>"));
    EXPECT_EQ(ellipse.text("labelHH_B"), QStringLiteral("<b>"));
    // The type names are the engine's.
    EXPECT_EQ(ComboTexts(whole.calculation()),
              (QStringList{"Whole Image", "Cross", "Rectangle", "Ellipse"}));
}

// ---------------------------------------------------------------------------------------
// Entropy types

TEST(EntropyDlgTypes, OfferedByImageTypeAndChannels)
{
    const QStringList colour{"PIG-RGB", "PDG-RGB"};
    const QStringList gray{"PIG-Gray", "PDG-Gray"};
    // Colour types are offered only for an RGB image with three channels and for a raw mosaic with
    // one channel. Every other pairing, including an empty image description or none at all, gets
    // the gray types. A stored type that is not offered shows the first entry, and the dialog
    // writes that entry on accept.
    const struct Case {
        const char* what;
        hm::ImageType imageType;
        int channels; // -1: no image description
        hm::EntropyType stored;
        QStringList offered;
        QList<int> data;
        int shown;
        hm::EntropyType written;
    } cases[] = {
        {"rgb image", hm::eImageRGBOrGray, 3, hm::ePDG_RGB, colour, {3, 9}, 1, hm::ePDG_RGB},
        {"raw mosaic", hm::eImageBayerRaw, 1, hm::ePIG_RGB, colour, {3, 9}, 0, hm::ePIG_RGB},
        {"gray image", hm::eImageRGBOrGray, 1, hm::ePDG_Gray, gray, {4, 8}, 1, hm::ePDG_Gray},
        {"gray image, colour type falls back",
         hm::eImageRGBOrGray,
         1,
         hm::ePDG_RGB,
         gray,
         {4, 8},
         0,
         hm::ePIG_Gray},
        {"rgb image, gray type falls back",
         hm::eImageRGBOrGray,
         3,
         hm::ePDG_Gray,
         colour,
         {3, 9},
         0,
         hm::ePIG_RGB},
        {"raw type with three channels",
         hm::eImageBayerRaw,
         3,
         hm::ePIG_RGB,
         gray,
         {4, 8},
         0,
         hm::ePIG_Gray},
        {"empty preview image",
         hm::eImageRGBOrGray,
         0,
         hm::ePDG_Gray,
         gray,
         {4, 8},
         1,
         hm::ePDG_Gray},
        {"no preview image", hm::eImageRGBOrGray, -1, hm::ePIG_RGB, gray, {4, 8}, 0, hm::ePIG_Gray},
        {"raw type without an image",
         hm::eImageBayerRaw,
         -1,
         hm::ePIG_Gray,
         gray,
         {4, 8},
         0,
         hm::ePIG_Gray},
        {"four channels", hm::eImageRGBOrGray, 4, hm::ePIG_RGB, gray, {4, 8}, 0, hm::ePIG_Gray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hm::ProjectItem target = MakeItem({hm::eWholeImage, {}, {}, c.stored});
        zv::SxImageInfo info;
        info.channels = c.channels;
        bool accepted = false;
        // A negative channel count stands for passing no image description at all.
        EntropyDlg dialog(nullptr, &target, c.imageType, c.channels < 0 ? nullptr : &info,
                          &accepted);
        const auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("comboEntropy"));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(ComboTexts(combo), c.offered);
        EXPECT_EQ(ComboData(combo), c.data);
        EXPECT_EQ(combo->currentIndex(), c.shown);
        EXPECT_EQ(target.calcParams.entType, c.stored) << "the caller's item waits for OK";
        dialog.accept();
        // Only accept writes the type; before it the caller's item still holds the stored value.
        EXPECT_EQ(target.calcParams.entType, c.written);
    }
}

TEST(EntropyDlgTypes, ChoosingATypeStoresOnlyIt)
{
    const hm::ProjectItem stored = MakeItem(
        {hm::eRectangle, {{kHw, 4}, {kHh, 2}}, {{kAlpha, 2.0}}, hm::ePIG_Gray, hm::eRenyi});
    Opened d(stored, hm::eImageRGBOrGray, 1);
    // Entry 1 of the gray pair is PDG-Gray.
    d.entropy()->setCurrentIndex(1);
    hm::ProjectItem expected = stored;
    expected.calcParams.entType = hm::ePDG_Gray;
    // Opening fills the ellipse keys missing from the stored map with their defaults (1, 1 and
    // 0.0), so these keys appear in the written map even though only the type was changed.
    expected.calcSettings.ctrParams.insert({{kA, 1}, {kB, 1}, {kPhi, 0.0}});
    ExpectSameConfiguration(d.ok(), expected);
}

// ---------------------------------------------------------------------------------------
// Alpha and formula

TEST(EntropyDlgAlpha, FormulaFollowsAlphaOnlyWhenAlphaIsSet)
{
    // While alpha is untouched, the stored formula is kept whatever alpha holds. Once alpha is
    // set, exactly 1.0 selects Shannon and any other value selects Renyi. A missing alpha shows
    // and stores 1.0. A negative alpha shows as the spin box minimum, 0, and stays -3 unless
    // edited.
    const struct Case {
        const char* what;
        QVariantMap stored;
        hm::EntropyFormula storedFormula;
        double shown;
        bool set;
        double value;
        hm::EntropyFormula formula;
        double alpha;
    } cases[] = {
        {"untouched Renyi at 1 stays Renyi",
         {{kAlpha, 1.0}},
         hm::eRenyi,
         1.0,
         false,
         0,
         hm::eRenyi,
         1.0},
        {"untouched Shannon at 2 stays Shannon",
         {{kAlpha, 2.0}},
         hm::eShannon,
         2.0,
         false,
         0,
         hm::eShannon,
         2.0},
        {"exactly 1 is Shannon", {{kAlpha, 2.0}}, hm::eRenyi, 2.0, true, 1.0, hm::eShannon, 1.0},
        {"0 is Renyi", {{kAlpha, 1.0}}, hm::eShannon, 1.0, true, 0.0, hm::eRenyi, 0.0},
        {"just above 1 is Renyi",
         {{kAlpha, 1.0}},
         hm::eShannon,
         1.0,
         true,
         1.0001,
         hm::eRenyi,
         1.0001},
        {"a half is Renyi", {{kAlpha, 1.0}}, hm::eShannon, 1.0, true, 0.5, hm::eRenyi, 0.5},
        {"missing alpha opens at 1", {}, hm::eRenyi, 1.0, false, 0, hm::eRenyi, 1.0},
        {"missing alpha set to 3", {}, hm::eShannon, 1.0, true, 3.0, hm::eRenyi, 3.0},
        // Shown clamped, kept as stored until changed.
        {"negative alpha untouched", {{kAlpha, -3.0}}, hm::eRenyi, 0.0, false, 0, hm::eRenyi, -3.0},
        {"negative alpha set", {{kAlpha, -3.0}}, hm::eRenyi, 0.0, true, 1.0, hm::eShannon, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened d(MakeItem({hm::eWholeImage, {}, c.stored, hm::ePIG_RGB, c.storedFormula}));
        EXPECT_EQ(d.alpha()->value(), c.shown);
        if (c.set)
            d.alpha()->setValue(c.value);
        const hm::ProjectItem& out = d.ok();
        EXPECT_EQ(out.calcParams.formula, c.formula);
        const QVariant alpha = out.calcParams.formulaParams.value(kAlpha);
        // In every row the alpha comes back as a double, including the rows where it was missing.
        EXPECT_EQ(alpha.userType(), int(QMetaType::Double));
        EXPECT_EQ(alpha.toDouble(), c.alpha);
    }
}

// ---------------------------------------------------------------------------------------
// Window controls

// Which window controls are enabled, and what the size labels read.
void ExpectWindowControls(const Opened& d, bool sizesOn, bool phiOn, const char* labelA,
                          const char* labelB)
{
    // Labels are enabled and disabled together with their spin boxes.
    for (const char* name : {"labelHW_A", "spinHW_A", "labelHH_B", "spinHH_B"})
        EXPECT_EQ(d.child<QWidget>(name)->isEnabled(), sizesOn) << name;
    for (const char* name : {"labelPhi", "spinPhi"})
        EXPECT_EQ(d.child<QWidget>(name)->isEnabled(), phiOn) << name;
    EXPECT_EQ(d.text("labelHW_A"), QLatin1String(labelA));
    EXPECT_EQ(d.text("labelHH_B"), QLatin1String(labelB));
}

TEST(EntropyDlgWindow, ControlsAndLabelsOfTheTypeOpened)
{
    // With every key present, each type shows only what it reads. Whole image and cross leave the
    // spin boxes at their minimum of 1. The ellipse shows phi of 0.5 rad as 28.65 degrees (0.5 x
    // 180 / pi = 28.648, rounded to two decimals).
    const QVariantMap sizes{{kHw, 10}, {kHh, 5}, {kA, 20}, {kB, 10}, {kPhi, 0.5}};
    const struct Case {
        hm::CalculationType calc;
        bool sizesOn, phiOn;
        const char* labelA;
        const char* labelB;
        int shownA, shownB;
        double shownPhi;
    } cases[] = {
        {hm::eWholeImage, false, false, "1/2 Width", "1/2 Height", 1, 1, 0.0},
        {hm::eCross, false, false, "1/2 Width", "1/2 Height", 1, 1, 0.0},
        {hm::eRectangle, true, false, "Width/2", "Height/2", 10, 5, 0.0},
        {hm::eEllipse, true, true, "a", "b", 20, 10, 28.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calc);
        Opened d(MakeItem({c.calc, sizes}));
        // Opening selects the stored type in the combo by its data.
        EXPECT_EQ(d.calculation()->currentData().toInt(), int(c.calc));
        ExpectWindowControls(d, c.sizesOn, c.phiOn, c.labelA, c.labelB);
        EXPECT_EQ(d.hwA()->value(), c.shownA);
        EXPECT_EQ(d.hhB()->value(), c.shownB);
        EXPECT_EQ(d.phi()->value(), c.shownPhi);
    }
}

TEST(EntropyDlgWindow, ChoosingATypeSetsControlsAndKeepsTheLastLabels)
{
    // Labels change only when a sized type is chosen: moving to whole image or cross keeps the
    // previous labels and empties the size text. The size text gives full extents of 2h + 1:
    // rectangle half sizes 4 and 3 read 9x7, ellipse half axes 6 and 5 read "13x11, 0°".
    const struct Case {
        hm::CalculationType from, to;
        bool sizesOn, phiOn;
        const char* labelA;
        const char* labelB;
        const char* size;
    } cases[] = {
        {hm::eRectangle, hm::eCross, false, false, "Width/2", "Height/2", ""},
        {hm::eEllipse, hm::eWholeImage, false, false, "a", "b", ""},
        {hm::eWholeImage, hm::eRectangle, true, false, "Width/2", "Height/2", "9x7"},
        {hm::eCross, hm::eEllipse, true, true, "a", "b", "13x11, 0°"},
        {hm::eEllipse, hm::eRectangle, true, false, "Width/2", "Height/2", "9x7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        Opened d(MakeItem({c.from, {{kHw, 4}, {kHh, 3}, {kA, 6}, {kB, 5}}}));
        d.chooseCalculation(c.to);
        ExpectWindowControls(d, c.sizesOn, c.phiOn, c.labelA, c.labelB);
        EXPECT_EQ(d.text("labelSize"), QString::fromUtf8(c.size));
        // The newly chosen type is the one written on accept.
        EXPECT_EQ(d.ok().calcSettings.calcType, c.to);
    }
}

// Each control writes its own key, and only for the type that owns it.
TEST(EntropyDlgWindow, ControlsStoreUnderTheirTypesKeys)
{
    const QVariantMap stored{{kHw, 4}, {kHh, 3}, {kA, 8}, {kB, 5}, {kPhi, 0.25}};
    // A control writes only to its own type's keys: the rectangle to hw and hh, the ellipse to a,
    // b and phi (45 degrees stored as pi / 4 radians). Whole image and cross write nothing back,
    // even when controls were set. A 0 size or a negative angle means the row leaves that control
    // alone.
    const struct Case {
        const char* what;
        hm::CalculationType calc;
        int setA, setB; // 0: not set
        double setPhi;  // negative: not set
        QVariantMap expected;
    } cases[] = {
        {"rectangle sizes",
         hm::eRectangle,
         7,
         9,
         -1,
         {{kHw, 7}, {kHh, 9}, {kA, 8}, {kB, 5}, {kPhi, 0.25}}},
        {"rectangle ignores phi",
         hm::eRectangle,
         0,
         0,
         45,
         {{kHw, 4}, {kHh, 3}, {kA, 8}, {kB, 5}, {kPhi, 0.25}}},
        {"ellipse axes and angle",
         hm::eEllipse,
         7,
         2,
         45,
         {{kHw, 4}, {kHh, 3}, {kA, 7}, {kB, 2}, {kPhi, 0.7853981633974483}}},
        {"whole image stores nothing", hm::eWholeImage, 7, 2, 45, stored},
        {"cross stores nothing", hm::eCross, 7, 2, 45, stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened d(MakeItem({c.calc, stored}));
        if (c.setA)
            d.hwA()->setValue(c.setA);
        if (c.setB)
            d.hhB()->setValue(c.setB);
        if (c.setPhi >= 0)
            d.phi()->setValue(c.setPhi);
        const QVariantMap& out = d.ok().calcSettings.ctrParams;
        // The written map has the same key set as the expected one, no more and no fewer.
        EXPECT_EQ(out.keys(), c.expected.keys());
        for (const QString& key : {kHw, kHh, kA, kB})
            EXPECT_EQ(out.value(key).toInt(), c.expected.value(key).toInt()) << key.toStdString();
        // Phi is compared with a tolerance because it goes through a degree to radian conversion.
        EXPECT_NEAR(out.value(kPhi).toDouble(), c.expected.value(kPhi).toDouble(), 1e-15);
    }
}

// Degrees on screen, radians in the item: the angle stored is that of the degrees shown,
// rounded to two decimals. Expected radians computed apart (degrees x pi / 180).
TEST(EntropyDlgWindow, PhiShownInDegreesStoredInRadians)
{
    // Untouched, the stored radians go back unchanged, even when they show clamped or rounded.
    // Setting degrees stores the radians of the two-decimal value, e.g. 12.345 shows 12.35 and
    // stores 12.35 x pi / 180. Choosing the ellipse from another type stores the shown 57.3
    // degrees back, so 1 rad returns as 57.3 x pi / 180 = 1.0000737.
    const struct Case {
        const char* what;
        hm::CalculationType opened;
        double stored;
        double set; // negative: untouched
        double shown;
        double radians;
    } cases[] = {
        {"quarter turn shown", hm::eEllipse, 0.7853981633974483, -1, 45.0, 0.7853981633974483},
        {"one radian kept as it is", hm::eEllipse, 1.0, -1, 57.3, 1.0},
        {"set degrees", hm::eEllipse, 0.0, 45.0, 45.0, 0.7853981633974483},
        {"set degrees rounded to two decimals", hm::eEllipse, 0.0, 12.345, 12.35,
         0.2155481626212997},
        {"above the range shown clamped, kept", hm::eEllipse, 4.0, -1, 180.0, 4.0},
        // Loaded on a type change, the angle shown is stored back.
        {"one radian loaded by choosing the ellipse", hm::eRectangle, 1.0, -1, 57.3,
         1.0000736613927508},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened d(MakeItem({c.opened, {{kA, 5}, {kB, 3}, {kPhi, c.stored}}}));
        // For rows opened on the ellipse, this selects the type already shown.
        d.chooseCalculation(hm::eEllipse);
        if (c.set >= 0)
            d.phi()->setValue(c.set);
        // 1 rad is 57.2958 degrees, shown as 57.3; 4 rad is about 229 degrees, shown at the 180
        // maximum.
        EXPECT_DOUBLE_EQ(d.phi()->value(), c.shown);
        EXPECT_NEAR(d.ok().calcSettings.ctrParams.value(kPhi).toDouble(), c.radians, 1e-15);
    }
}

TEST(EntropyDlgWindow, MissingKeysGetDefaultsPresentOnesStay)
{
    // Missing keys get 1 for the sizes, 0.0 for phi and 1.0 for alpha. Keys the dialog does not
    // use, such as logbase, pass through unchanged.
    const struct Case {
        const char* what;
        Config stored;
        QVariantMap ctr;
        QVariantMap formulaParams;
    } cases[] = {
        {"nothing stored",
         {hm::eWholeImage, {}, {}},
         {{kHw, 1}, {kHh, 1}, {kA, 1}, {kB, 1}, {kPhi, 0.0}},
         {{kAlpha, 1.0}}},
        {"some stored",
         {hm::eCross, {{kHw, 7}, {kPhi, 0.5}}, {{"logbase", 10.0}}},
         {{kHw, 7}, {kHh, 1}, {kA, 1}, {kB, 1}, {kPhi, 0.5}},
         {{kAlpha, 1.0}, {"logbase", 10.0}}},
        {"all stored",
         {hm::eWholeImage, {{kHw, 2}, {kHh, 3}, {kA, 9}, {kB, 4}, {kPhi, 0.1}}, {{kAlpha, 0.5}}},
         {{kHw, 2}, {kHh, 3}, {kA, 9}, {kB, 4}, {kPhi, 0.1}},
         {{kAlpha, 0.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened d(MakeItem(c.stored));
        const hm::ProjectItem& out = d.ok();
        EXPECT_EQ(out.calcSettings.ctrParams, c.ctr);
        EXPECT_EQ(out.calcParams.formulaParams, c.formulaParams);
        for (const QString& key : {kHw, kHh, kA, kB})
            EXPECT_EQ(out.calcSettings.ctrParams.value(key).userType(), int(QMetaType::Int));
        EXPECT_EQ(out.calcSettings.ctrParams.value(kPhi).userType(), int(QMetaType::Double));
        EXPECT_EQ(out.calcParams.formulaParams.value(kAlpha).userType(), int(QMetaType::Double));
        // Filling alpha does not choose a formula; the stored one stays.
        EXPECT_EQ(out.calcParams.formula, c.stored.formula);
    }
}

TEST(EntropyDlgWindow, EllipseBNeverExceedsA)
{
    // b's maximum follows a. Lowering a to 5 pulls b down to 5, raising a to 12 only widens b's
    // range, and a b of 20 is clamped to 12, which is the value stored.
    Opened d(MakeItem({hm::eEllipse, {{kA, 10}, {kB, 8}}}));
    EXPECT_EQ(d.hhB()->maximum(), 10);
    d.hwA()->setValue(5);
    EXPECT_EQ(d.hhB()->value(), 5);
    EXPECT_EQ(d.hhB()->maximum(), 5);
    d.hwA()->setValue(12);
    EXPECT_EQ(d.hhB()->value(), 5) << "raising a leaves b";
    d.hhB()->setValue(20);
    EXPECT_EQ(d.hhB()->value(), 12);
    const QVariantMap& out = d.ok().calcSettings.ctrParams;
    EXPECT_EQ(out.value(kA).toInt(), 12);
    EXPECT_EQ(out.value(kB).toInt(), 12);

    // A stored b above a opens lowered to a.
    Opened wide(MakeItem({hm::eEllipse, {{kA, 4}, {kB, 9}}}));
    // This lowering changes the shown value, so it is stored, unlike clamped values that are only
    // shown.
    EXPECT_EQ(wide.hhB()->value(), 4);
    EXPECT_EQ(wide.ok().calcSettings.ctrParams.value(kB).toInt(), 4);

    // The rectangle's height is free of its width.
    Opened rect(MakeItem({hm::eRectangle, {{kHw, 3}, {kHh, 2}}}));
    rect.hhB()->setValue(50);
    EXPECT_EQ(rect.hhB()->value(), 50);
    EXPECT_EQ(rect.ok().calcSettings.ctrParams.value(kHh).toInt(), 50);
}

// Switching between the sized types brings back each type's own values, whatever the other
// type showed.
TEST(EntropyDlgWindow, SwitchingTypesRestoresTheirSizes)
{
    // Each switch reloads the chosen type's own stored values, and since nothing is edited the
    // whole map is written back unchanged. In the last two rows the ellipse's b maximum, 10 while
    // a is 10, must not clip the rectangle's height of 50.
    const struct Case {
        const char* what;
        hm::CalculationType opened;
        std::vector<hm::CalculationType> path;
        QVariantMap stored;
        int shownA, shownB;
    } cases[] = {
        {"rectangle, ellipse, rectangle",
         hm::eRectangle,
         {hm::eEllipse, hm::eRectangle},
         {{kHw, 10}, {kHh, 5}, {kA, 20}, {kB, 15}},
         10,
         5},
        {"rectangle, ellipse",
         hm::eRectangle,
         {hm::eEllipse},
         {{kHw, 3}, {kHh, 2}, {kA, 20}, {kB, 15}},
         20,
         15},
        {"ellipse, rectangle, ellipse",
         hm::eEllipse,
         {hm::eRectangle, hm::eEllipse},
         {{kHw, 30}, {kHh, 40}, {kA, 6}, {kB, 5}},
         6,
         5},
        // The ellipse's narrowed height range must not cut the rectangle's height when both
        // have the same width.
        {"ellipse to rectangle of the same width",
         hm::eEllipse,
         {hm::eRectangle},
         {{kHw, 10}, {kHh, 50}, {kA, 10}, {kB, 4}},
         10,
         50},
        {"ellipse, whole image, rectangle",
         hm::eEllipse,
         {hm::eWholeImage, hm::eRectangle},
         {{kHw, 10}, {kHh, 50}, {kA, 10}, {kB, 4}},
         10,
         50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap stored = c.stored;
        // phi is added because opening fills missing keys, so the expected map equals what ok()
        // writes.
        stored.insert(kPhi, 0.0);
        Opened d(MakeItem({c.opened, stored}));
        for (hm::CalculationType type : c.path)
            d.chooseCalculation(type);
        EXPECT_EQ(d.hwA()->value(), c.shownA);
        EXPECT_EQ(d.hhB()->value(), c.shownB);
        EXPECT_EQ(d.ok().calcSettings.ctrParams, stored) << "nothing stored changed";
    }
}

TEST(EntropyDlgWindow, OutOfRangeValuesShownClampedKeptUntilChanged)
{
    // 0 and 200000 lie outside the size spin boxes' range of 1 to 100000.
    const QVariantMap stored{{kHw, 0}, {kHh, 200000}, {kA, 1}, {kB, 1}, {kPhi, 0.0}};
    {
        Opened d(MakeItem({hm::eRectangle, stored}));
        EXPECT_EQ(d.hwA()->value(), 1);
        EXPECT_EQ(d.hhB()->value(), 100000);
        // Values shown clamped but never edited go back as stored.
        EXPECT_EQ(d.ok().calcSettings.ctrParams, stored);
    }
    {
        Opened d(MakeItem({hm::eRectangle, stored}));
        d.hwA()->setValue(4);
        QVariantMap expected = stored;
        expected.insert(kHw, 4);
        EXPECT_EQ(d.ok().calcSettings.ctrParams, expected) << "the height stays as stored";
    }
    {
        // A half axis below 1 stays too, as long as the shown b needs no lowering.
        const QVariantMap axes{{kHw, 1}, {kHh, 1}, {kA, 0}, {kB, 1}, {kPhi, 0.0}};
        Opened d(MakeItem({hm::eEllipse, axes}));
        // A stored a of 0 shows as the minimum, 1, and b (1) needs no lowering, so the map goes
        // back unchanged.
        EXPECT_EQ(d.hwA()->value(), 1);
        EXPECT_EQ(d.ok().calcSettings.ctrParams, axes);
    }
}

TEST(EntropyDlgWindow, SizeLabelTexts)
{
    // The size text is (2a + 1)x(2b + 1), plus the angle in degrees for the ellipse: a 20, b 10
    // and phi pi / 6 read "41x21, 30°". Half a radian shows as 28.6479°, with the locale's decimal
    // separator and no digit grouping. An ellipse without keys uses the defaults 1, 1 and 0 and
    // reads "3x3, 0°".
    const struct Case {
        const char* what;
        Config item;
        const char* locale;
        const char* text;
    } cases[] = {
        {"rectangle", {hm::eRectangle, {{kHw, 10}, {kHh, 5}}}, "C", "21x11"},
        {"ellipse at 30 degrees",
         {hm::eEllipse, {{kA, 20}, {kB, 10}, {kPhi, 0.5235987755982988}}},
         "C",
         "41x21, 30°"},
        {"ellipse at half a radian",
         {hm::eEllipse, {{kA, 3}, {kB, 2}, {kPhi, 0.5}}},
         "C",
         "7x5, 28.6479°"},
        {"angle in the locale's digits",
         {hm::eEllipse, {{kA, 3}, {kB, 2}, {kPhi, 0.5}}},
         "de_DE",
         "7x5, 28,6479°"},
        {"ellipse without keys", {hm::eEllipse}, "C", "3x3, 0°"},
        {"thousands not grouped", {hm::eRectangle, {{kHw, 5000}, {kHh, 1}}}, "en_US", "10001x3"},
        {"whole image", {hm::eWholeImage, {{kHw, 10}, {kHh, 5}}}, "C", ""},
        {"cross", {hm::eCross, {{kHw, 10}, {kHh, 5}}}, "C", ""},
    };
    const QLocale before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QLocale::setDefault affects locales built afterwards, so each dialog built in the loop
        // formats in its row's locale; the earlier default is restored after the loop.
        QLocale::setDefault(QLocale(QLatin1String(c.locale)));
        Opened d(MakeItem(c.item));
        EXPECT_EQ(d.text("labelSize"), QString::fromUtf8(c.text));
    }
    QLocale::setDefault(before);

    // The text follows the controls.
    Opened d(MakeItem({hm::eEllipse, {{kA, 20}, {kB, 10}, {kPhi, 0.0}}}));
    d.hwA()->setValue(25);
    EXPECT_EQ(d.text("labelSize"), QStringLiteral("51x21, 0°"));
    d.hhB()->setValue(12);
    // b of 12 gives 2 x 12 + 1 = 25.
    EXPECT_EQ(d.text("labelSize"), QStringLiteral("51x25, 0°"));
    d.phi()->setValue(12.5);
    EXPECT_EQ(d.text("labelSize"), QStringLiteral("51x25, 12.5°"));
    d.chooseCalculation(hm::eRectangle);
    // The item has no rectangle keys, so hw and hh take the defaults 1 and 1, giving 3x3.
    EXPECT_EQ(d.text("labelSize"), QStringLiteral("3x3"));
}

// ---------------------------------------------------------------------------------------
// Running the dialog

TEST(EntropyDlgRun, OkWritesTheCopyEverythingElseLeavesTheItem)
{
    // Four ways to end the modal loop; only OK returns true.
    enum Answer { kOk, kCancel, kEscape, kClose };
    const struct Case {
        const char* what;
        Answer answer;
        bool result;
    } cases[] = {
        {"OK", kOk, true},
        {"Cancel", kCancel, false},
        {"Escape", kEscape, false},
        {"window closed", kClose, false},
    };
    const hm::ProjectItem stored =
        MakeItem({hm::eWholeImage, {{kHw, 2}}, {{kAlpha, 1.0}}, hm::ePIG_Gray, hm::eShannon});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hm::ProjectItem item = stored;
        zv::SxImageInfo info;
        info.channels = 1;
        // The answer edits every group of controls before ending, so any edit that reached the
        // item without OK would show in the comparison.
        WhenModal<EntropyDlg>([&c](EntropyDlg* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("comboEntropy"))->setCurrentIndex(1);
            dialog->findChild<QDoubleSpinBox*>(QStringLiteral("spinAlpha"))->setValue(2.5);
            auto* calc = dialog->findChild<QComboBox*>(QStringLiteral("comboCalculation"));
            calc->setCurrentIndex(calc->findData(int(hm::eRectangle)));
            dialog->findChild<QSpinBox*>(QStringLiteral("spinHH_B"))->setValue(6);
            auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            switch (c.answer) {
            case kOk:
                box->button(QDialogButtonBox::Ok)->click();
                break;
            case kCancel:
                box->button(QDialogButtonBox::Cancel)->click();
                break;
            case kEscape:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            case kClose:
                dialog->close();
                break;
            }
        });
        // run builds and executes the dialog, and the answer queued above acts once it is modal.
        const bool result = EntropyDlg::run(nullptr, &item, hm::eImageRGBOrGray, &info);
        ExpectNoPendingAnswers();
        EXPECT_EQ(result, c.result);
        hm::ProjectItem expected = stored;
        if (c.result) {
            expected.calcParams.entType = hm::ePDG_Gray;
            expected.calcParams.formula = hm::eRenyi;
            expected.calcParams.formulaParams.insert(kAlpha, 2.5);
            expected.calcSettings.calcType = hm::eRectangle;
            // hw keeps its stored 2, hh becomes 6, and the ellipse keys are filled with their
            // defaults.
            expected.calcSettings.ctrParams = {{kHw, 2}, {kHh, 6}, {kA, 1}, {kB, 1}, {kPhi, 0.0}};
        }
        ExpectSameConfiguration(item, expected);
    }
}

// The whole item goes back on OK, not only the fields the dialog shows.
TEST(EntropyDlgRun, OkKeepsTheItemsOtherFields)
{
    // Non-default values in fields the dialog never shows check that accept writes back the whole
    // copy.
    hm::ProjectItem stored = MakeItem({hm::eCross});
    stored.pixelSizeInMicrons = 2.5;
    hm::ProjectItem::FileItem file;
    file.filename = QStringLiteral("a_PIG.png");
    stored.processedFiles.insert(QStringLiteral("a.tif"), {file});
    Opened d(stored);
    const hm::ProjectItem& out = d.ok();
    EXPECT_EQ(out.pixelSizeInMicrons, 2.5);
    ASSERT_EQ(out.processedFiles.value(QStringLiteral("a.tif")).size(), 1);
    EXPECT_EQ(out.processedFiles.value(QStringLiteral("a.tif")).first().filename,
              QStringLiteral("a_PIG.png"));
}

// ---------------------------------------------------------------------------------------
// The preview

constexpr QRgb kWhite = 0xffffffff;
// From the checks below: the outline and the centre mark are black, the shape's fill grey, and the
// cross's row and column red and green.
constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kGrey = 0xffc0c0c0;
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kGreen = 0xff00ff00;

QImage Paint(const hm::ProjectItem& item, QSize size = QSize(300, 300))
{
    CalculationPreview preview(&item);
    preview.resize(size);
    // Converted to RGB32 so pixels compare directly with the opaque colour constants, whatever
    // format the grab has.
    return preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int Count(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

// The smallest rectangle holding every pixel of the colour.
QRect Bounds(const QImage& image, QRgb colour)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                r |= QRect(x, y, 1, 1);
    return r;
}

struct Spot {
    int x, y;
    QRgb colour;
};

void ExpectSpots(const QImage& image, std::initializer_list<Spot> spots)
{
    for (const Spot& s : spots)
        EXPECT_EQ(image.pixel(s.x, s.y), s.colour) << "at " << s.x << ", " << s.y;
}

// A 1-pixel black outline, of which the left column and top row lie in the widget.
void ExpectOutline(const QImage& image)
{
    // The outline lies in column 0 and row 0; its right and bottom edges fall outside the 300 x
    // 300 widget, which is why (299, 200) is white.
    ExpectSpots(image, {{0, 0, kBlack},
                        {0, 200, kBlack},
                        {200, 0, kBlack},
                        {299, 200, kWhite},
                        {200, 299, kWhite},
                        {299, 299, kWhite},
                        {1, 1, kWhite}});
}

TEST(CalculationPreview, WholeImageIsBackgroundAndOutline)
{
    const QImage image = Paint(MakeItem({hm::eWholeImage, {{kHw, 10}, {kHh, 5}}}));
    ASSERT_EQ(image.size(), QSize(300, 300));
    ExpectOutline(image);
    // Column 0 and row 0 share the corner pixel: 300 + 300 - 1 = 599 black pixels, and the
    // remaining 299 x 299 are background.
    EXPECT_EQ(Count(image, kBlack), 300 + 300 - 1);
    EXPECT_EQ(Count(image, kWhite), 299 * 299);
}

// Lines at a third of the height and of the width; the green one crosses the red.
TEST(CalculationPreview, CrossRedRowGreenColumn)
{
    const QImage image = Paint(MakeItem({hm::eCross}));
    // The red row spans the full width over the outline but loses the pixel where the green column
    // crosses it: 299 instead of 300.
    EXPECT_EQ(Count(image, kRed), 299);
    EXPECT_EQ(Count(image, kGreen), 300);
    EXPECT_EQ(Bounds(image, kRed), QRect(0, 100, 300, 1));
    EXPECT_EQ(Bounds(image, kGreen), QRect(100, 0, 1, 300));
    ExpectSpots(image, {{100, 100, kGreen},
                        {50, 99, kWhite},
                        {50, 101, kWhite},
                        {99, 50, kWhite},
                        {101, 50, kWhite},
                        {0, 50, kBlack}});

    // In a 301 x 200 widget the thirds are 100 and 66.
    const QImage wide = Paint(MakeItem({hm::eCross}), QSize(301, 200));
    // 200 / 3 is cut to 66 and 301 / 3 to 100.
    EXPECT_EQ(Bounds(wide, kRed), QRect(0, 66, 301, 1));
    EXPECT_EQ(Bounds(wide, kGreen), QRect(100, 0, 1, 200));
}

// 21 x 11 fitted to the 100 x 100 middle third: 100 wide and 100 / (21/11) = 52 high, its
// corner at the centre (149, 149) less (50, 26); the mark at the rectangle's centre (148,
// 148) less (1, 1).
TEST(CalculationPreview, RectangleFittedAndCentredWithMark)
{
    const QImage image = Paint(MakeItem({hm::eRectangle, {{kHw, 10}, {kHh, 5}}}));
    ExpectOutline(image);
    const QRect shape(99, 123, 100, 52);
    QRect painted = Bounds(image, kGrey);
    EXPECT_EQ(painted, shape);
    // The four grey pixels under the 2 x 2 black mark are missing from the fill.
    EXPECT_EQ(Count(image, kGrey), 100 * 52 - 4);
    ExpectSpots(image, {{147, 147, kBlack},
                        {148, 147, kBlack},
                        {147, 148, kBlack},
                        {148, 148, kBlack},
                        {146, 147, kGrey},
                        {149, 148, kGrey},
                        {147, 146, kGrey},
                        {148, 149, kGrey},
                        {98, 150, kWhite},
                        {199, 150, kWhite},
                        {150, 122, kWhite},
                        {150, 175, kWhite}});
    // The mark adds four black pixels to the outline's 599.
    EXPECT_EQ(Count(image, kBlack), 300 + 300 - 1 + 4);

    // Taller than wide: 3 x 7 fills the box's height, 100 x 3/7 = 42 wide.
    const QImage tall = Paint(MakeItem({hm::eRectangle, {{kHw, 1}, {kHh, 3}}}));
    // 3 / 7 of 100 is 42.86, cut to 42, and the box is centred at (149, 149).
    EXPECT_EQ(Bounds(tall, kGrey), QRect(149 - 21, 149 - 50, 42, 100));
}

// a 20, b 10 at 30 degrees: the mask is 37 x 27 (half extents sqrt(325) and sqrt(175)
// rounded), fitted to 100 x 72 at (99, 113). Spots lie well inside or outside the ellipse:
// along the long axis, turned towards later rows, at 15 pixels; across it at 8 and 15.
TEST(CalculationPreview, EllipseRotatedFittedWithMark)
{
    const double phi = 0.5235987755982988;
    const QImage image = Paint(MakeItem({hm::eEllipse, {{kA, 20}, {kB, 10}, {kPhi, phi}}}));
    ExpectOutline(image);
    const QRect fitted(99, 113, 100, 72);
    const QRect grey = Bounds(image, kGrey);
    EXPECT_TRUE(fitted.contains(grey))
        << grey.x() << ", " << grey.y() << " " << grey.width() << " x " << grey.height();
    // Minimum extents inside the fitted box; the exact edge pixels are not fixed.
    EXPECT_GE(grey.width(), 90);
    EXPECT_GE(grey.height(), 62);
    ExpectSpots(image, {{147, 147, kBlack},
                        {148, 148, kBlack},
                        {146, 146, kGrey},
                        {149, 149, kGrey},
                        {184, 169, kGrey},
                        {113, 129, kGrey},
                        {138, 167, kGrey},
                        {128, 183, kWhite},
                        {169, 114, kWhite},
                        {112, 149, kGrey},
                        {104, 149, kWhite}});
    // The mark adds four black pixels to the outline's 599 here too.
    EXPECT_EQ(Count(image, kBlack), 300 + 300 - 1 + 4);

    // b above a draws the same ellipse.
    EXPECT_EQ(Paint(MakeItem({hm::eEllipse, {{kA, 10}, {kB, 20}, {kPhi, phi}}})), image);
}

TEST(CalculationPreview, EllipseThatCannotBeDrawnLeavesTheBackground)
{
    // Unlike the dialog, the preview fills no defaults: with no keys, as with a zero or negative
    // axis, it draws neither shape nor mark.
    const struct Case {
        const char* what;
        QVariantMap ctr;
    } cases[] = {
        {"a of 0", {{kA, 0}, {kB, 1}, {kPhi, 0.0}}},
        {"negative b", {{kA, 5}, {kB, -2}, {kPhi, 0.0}}},
        {"no keys", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = Paint(MakeItem({hm::eEllipse, c.ctr}));
        ExpectOutline(image);
        EXPECT_EQ(Count(image, kWhite), 299 * 299) << "no shape, no mark";
    }
}

// Very large axes draw the shape of their ratio without a mask of their size.
TEST(CalculationPreview, LargeEllipseKeepsItsShape)
{
    const QImage image = Paint(MakeItem({hm::eEllipse, {{kA, 3000}, {kB, 1500}, {kPhi, 0.0}}}));
    // 2:1 fitted: 100 x 50 at (149, 149) less (50, 25).
    const QRect fitted(99, 124, 100, 50);
    const QRect grey = Bounds(image, kGrey);
    // Only the 2:1 ratio of the axes decides the fitted shape, not their size.
    EXPECT_TRUE(fitted.contains(grey));
    EXPECT_GE(grey.width(), 98);
    EXPECT_GE(grey.height(), 48);
    ExpectSpots(image, {{147, 147, kBlack},
                        {148, 148, kBlack},
                        {110, 149, kGrey},
                        {188, 149, kGrey},
                        {149, 128, kGrey},
                        {101, 126, kWhite}});
}

TEST(CalculationPreview, MaskHalfAxesLargerFirstAndBounded)
{
    // PreviewEllipseAxes puts the larger half axis first and caps it at 1000, scaling the smaller
    // one by the same ratio. A positive smaller axis that scales below 1 comes out as 1 (100000
    // and 40 give 1000 and 1). 0 stays 0, and a negative axis is returned unscaled (-4 stays -4).
    const struct Case {
        int a, b, first, second;
    } cases[] = {
        {20, 10, 20, 10},           {10, 20, 20, 10},
        {1000, 3, 1000, 3},         {0, 1, 1, 0},
        {1001, 1001, 1000, 1000},   {100000, 100000, 1000, 1000},
        {100000, 50000, 1000, 500}, {3000, 1500, 1000, 500},
        {100000, 40, 1000, 1},      {100000, 0, 1000, 0},
        {-4, 100000, 1000, -4},
    };
    for (const Case& c : cases) {
        const hm::gui::PreviewHalfAxes axes = hm::gui::PreviewEllipseAxes(c.a, c.b);
        EXPECT_EQ(axes.first, c.first) << c.a << ", " << c.b;
        EXPECT_EQ(axes.second, c.second) << c.a << ", " << c.b;
    }
}

// The dialog repaints its preview as the window changes (the preview takes the size its
// layout gives it).
TEST(CalculationPreview, DialogPreviewFollowsTheControls)
{
    // Opening on the whole image means the preview starts with no grey at all.
    Opened d(MakeItem({hm::eWholeImage, {{kHw, 10}, {kHh, 5}}}));
    d.dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.dialog.get()));
    auto* preview = d.dialog->findChild<CalculationPreview*>();
    ASSERT_NE(preview, nullptr);
    const auto grey = [preview] {
        return Bounds(preview->grab().toImage().convertToFormat(QImage::Format_RGB32), kGrey);
    };
    // A null rectangle means no grey pixel was found.
    EXPECT_TRUE(grey().isNull());

    d.chooseCalculation(hm::eRectangle);
    const QRect wide = grey();
    ASSERT_FALSE(wide.isNull());
    // 21 x 11 in whole pixels.
    EXPECT_NEAR(double(wide.width()) / wide.height(), 21.0 / 11.0, 0.1);

    // With hh equal to hw the shape is 21 x 21, so its painted bounds must be square.
    d.hhB()->setValue(10); // 21 x 21
    const QRect square = grey();
    EXPECT_EQ(square.width(), square.height());
    EXPECT_LE((square.center() - wide.center()).manhattanLength(), 1) << "both centred";

    d.chooseCalculation(hm::eCross);
    // Switching to the cross removes the grey shape again.
    EXPECT_TRUE(grey().isNull());
}

// ---------------------------------------------------------------------------------------
// On screen; saved for a look when QUILLAINE_SCREENSHOTS names a folder.

TEST(EntropyDlgScreen, DialogPerCalculationType)
{
    const struct Case {
        const char* file;
        Config item;
    } cases[] = {
        {"entropydlg-cross.png", {hm::eCross}},
        {"entropydlg-rectangle.png", {hm::eRectangle, {{kHw, 10}, {kHh, 5}}}},
        {"entropydlg-ellipse.png",
         {hm::eEllipse, {{kA, 20}, {kB, 10}, {kPhi, 0.5235987755982988}}}},
    };
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Opened d(MakeItem(c.item));
        d.dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.dialog.get()));
        // Every visible child of the dialog must lie within the dialog's rectangle, so no control
        // is cut off at the form's size.
        const QRect inside = d.dialog->rect();
        for (QWidget* w : d.dialog->findChildren<QWidget*>()) {
            // Widgets that belong to another top-level window, such as a combo box's popup, are
            // skipped.
            if (!w->isVisible() || w->window() != d.dialog.get())
                continue;
            const QRect r(w->mapTo(d.dialog.get(), QPoint()), w->size());
            EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString();
        }
        const QImage shot = d.dialog->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!shots.isEmpty())
            shot.save(QDir(shots).filePath(QLatin1String(c.file)));
    }
}

} // namespace
