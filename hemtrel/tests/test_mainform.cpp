/*
 * Checks the generated main dialog form, built by Form on a plain QDialog just as the main dialog
 * builds it on itself, against tables of expected values. kWidgets drives the checks of each named
 * widget's class, caption, tooltip and creation order, both untranslated and through a marking
 * translator. Further tests cover the dialog's own properties, the crop spin boxes, size policies,
 * the tree's columns and its double-click handling, and the layout cells found through itemAt and
 * itemName. The last tests load every picture in the :/icons resource folder and check sizes and
 * the mosaic cell colours. Form::child records a missing widget as a non-fatal failure and returns
 * null, so each loop then skips that widget or stops with ASSERT.
 */
#include "ui_maindlg.h"

#include "markingtranslator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSpinBox>
#include <QTreeWidget>

#include <ostream>

// gtest looks for a PrintTo overload when it prints the values of a failed expectation; placed in
// the same namespace as QString, this one is found and shows the text in double quotes, converted
// by toStdString.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The form built on a plain dialog, as the main dialog builds it on itself.
struct Form {
    // setupUi creates every widget and layout as a child of the dialog, so findChild can reach all
    // of them by name afterwards.
    Form() { ui.setupUi(&dialog); }

    // findChild searches the whole subtree by object name. A miss records a failure naming the
    // widget but does not stop the test, and returns nullptr so the caller can skip that widget or
    // assert.
    template <class T> T* child(const char* name) const
    {
        T* w = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QDialog dialog;
    Ui::MainDlg ui;
};

// The caption a widget shows: a group box's title, a label's or button's text.
QString captionOf(const QWidget* w)
{
    // Tried in this order, a group box gives its title and any QAbstractButton (push buttons and
    // check boxes alike) gives its text; line edits, combos, spin boxes and the tree give an empty
    // string, matching the empty text in their table entries.
    if (const auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    return QString();
}

// Plain-text tooltip shared by the right, top and bottom crop spins; the left spin carries the
// same sentence wrapped in HTML, so its entry spells that out.
const char* const kCropTip = "How many rows/columns will be avoided during the calculation.";
// Plain-text tooltip of the scale combo; the label beside it has the HTML-wrapped form written out
// in its own entry.
const char* const kScaleTip = "If the input image have color depth greater than this value then "
                              "it color depth will be scaled to this value.";

// Every widget of the form, in creation order.
const struct Widget {
    // Object name looked up with findChild and also used for the order check.
    const char* name;
    // Class name checked with inherits, so a subclass of it also passes.
    const char* kind;
    // Expected caption as captionOf reads it; empty for widgets without one.
    const char* text;
    const char* toolTip;
} kWidgets[] = {
    {"groupInput", "QGroupBox", "Input Data", ""},
    {"label_2", "QLabel", "Directory", ""},
    {"editDirectory", "QLineEdit", "", ""},
    {"btChooseDir", "QPushButton", "...", ""},
    {"labelImageType", "QLabel", "Image Type:", ""},
    {"comboImageType", "QComboBox", "", ""},
    {"labelBayerGrid", "QLabel", "Bayer Grid:", ""},
    {"ComboBayerGrid", "QComboBox", "", ""},
    {"labelColorDetph", "QLabel", "Color depth:", ""},
    {"comboColorDepth", "QComboBox", "", ""},
    {"checkAutoDetectColorDepth", "QCheckBox", "Auto detect color depth", ""},
    {"checkRemoveZero", "QCheckBox", "Ignore black pixels",
     "<html><head/><body><p>If checked then black pixels will be omitted from calculation. It "
     "is suitable for that pictures where object of interest (a cell etc...) is extracted on "
     "black background. In that case the black background will be ignored by the entropy "
     "calculator.</p></body></html>"},
    {"groupPreprocessing", "QGroupBox", "Preprocessing", ""},
    {"lbScaleColorDepth", "QLabel", "Scale input color bit depth to",
     "<html><head/><body><p>If the input image have color depth greater than this value then "
     "it color depth will be scaled to this value.</p></body></html>"},
    {"cbScaleColorDepth", "QComboBox", "", kScaleTip},
    {"checkCrop", "QCheckBox", "Crop image", ""},
    {"labelCropLeft", "QLabel", "Left:", ""},
    {"spinCropLeft", "QSpinBox", "",
     "<html><head/><body><p>How many rows/columns will be avoided during the "
     "calculation.</p></body></html>"},
    {"labelCropRight", "QLabel", "Right:", ""},
    {"spinCropRight", "QSpinBox", "", kCropTip},
    {"labelCropTop", "QLabel", "Top:", ""},
    {"spinCropTop", "QSpinBox", "", kCropTip},
    {"labelCropBottom", "QLabel", "Bottom:", ""},
    {"spinCropBottom", "QSpinBox", "", kCropTip},
    {"groupOutput", "QGroupBox", "Output Data", ""},
    {"treeWidget", "QTreeWidget", "", ""},
    {"btAdd", "QPushButton", "Add...", ""},
    {"btEdit", "QPushButton", "Edit...", ""},
    {"btRemove", "QPushButton", "Remove", ""},
    {"checkSaveImages", "QCheckBox", "Save entropies to image", ""},
    {"labelOutputFormat", "QLabel", "Output Format:", ""},
    {"comboOutputFormat", "QComboBox", "", ""},
    {"checkSaveMatlab", "QCheckBox", "Save entropies to Matlab",
     "The entropies will be exported into a MAT file."},
    {"chkChannelsBayer", "QCheckBox", "Export into a RAW format",
     "<html><head/><body><p>The entropy channels will be saved into a RAW format with Bayer "
     "grid pattern</p></body></html>"},
    {"chkChannelsSeparated", "QCheckBox", "Export channels separated",
     "Saves each entropy channel into a separated matrix."},
    {"checkCalcPIE", "QCheckBox", "Calculate and save PIE/PDGE", ""},
    {"checkCalcPIED", "QCheckBox", "Calculate and save PIED/PDGED", ""},
    {"chkGreenSeparated", "QCheckBox", "Process green channels separated",
     "<html><head/><body><p>If checked then the both green channels will be processed "
     "separated (for RAW images). Otherwise the green channels will be processed as a single "
     "channel.</p></body></html>"},
    {"checkNoProcessed", "QCheckBox", "Do not process already processed files", ""},
    {"btShowProtocol", "QPushButton", "Error log...", "Save the protocol to file."},
    {"btStart", "QPushButton", "Start", "Start processing"},
    {"btAbout", "QPushButton", "About...", "About this application."},
    {"btSettings", "QPushButton", "Options..", ""},
    {"btLoadSettings", "QPushButton", "Load settings...", ""},
    {"btSaveSettings", "QPushButton", "Save settings...", ""},
    {"btExit", "QPushButton", "Exit", "Finish program and close window."},
};

// The four crop spin boxes, checked together for translation, range, step and suffix.
const char* const kCropSpins[] = {"spinCropLeft", "spinCropRight", "spinCropTop", "spinCropBottom"};

TEST(MainForm, EveryWidgetHasItsNameKindTextAndToolTip)
{
    const Form form;
    QStringList expectedOrder;
    for (const Widget& w : kWidgets) {
        expectedOrder << QString::fromLatin1(w.name);
        // On a miss, child has already recorded the failure; the name stays in expectedOrder, so
        // the order check fails as well.
        const QWidget* widget = form.child<QWidget>(w.name);
        if (!widget)
            continue;
        EXPECT_TRUE(widget->inherits(w.kind))
            << w.name << " is " << widget->metaObject()->className();
        // An empty table text gives an empty QString, and QString equality treats it as equal to
        // the null QString that captionOf returns.
        EXPECT_EQ(captionOf(widget), QString::fromUtf8(w.text)) << w.name;
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(w.toolTip)) << w.name;
    }

    // No widget more, and they come in the order the form creates them (the toolkit's own
    // inner widgets have no name or one beginning with "qt_").
    QStringList named;
    // The search is recursive, so widgets inside the group boxes are listed too; layouts are not
    // widgets and are not included.
    for (const QWidget* w : form.dialog.findChildren<QWidget*>()) {
        // Inner widgets of composite widgets, such as the line edit inside each spin box, carry
        // qt_ names and are left out.
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            named << w->objectName();
    }
    // Comparing whole lists makes an extra widget, a missing one or a swapped pair fail alike.
    EXPECT_EQ(named, expectedOrder);
}

TEST(MainForm, EveryTextPassesThroughTheFormsContext)
{
    // The expectations below rely on this translator returning each text of the MainDlg context
    // wrapped in angle brackets.
    quiltest::MarkingTranslator marking("MainDlg");
    // Installed only while the form is built: setupUi calls retranslateUi, which fetches every
    // text through the installed translators, so the marked texts stay in the widgets after
    // removal.
    QCoreApplication::installTranslator(&marking);
    Form form;
    QCoreApplication::removeTranslator(&marking);

    // Widgets without a caption or tooltip have no text to translate, so their expected value
    // stays empty rather than becoming "<>".
    const auto marked = [](const char* text) {
        return *text ? QStringLiteral("<%1>").arg(QString::fromUtf8(text)) : QString();
    };
    for (const Widget& w : kWidgets) {
        const QWidget* widget = form.child<QWidget>(w.name);
        if (!widget)
            continue;
        EXPECT_EQ(captionOf(widget), marked(w.text)) << w.name;
        EXPECT_EQ(widget->toolTip(), marked(w.toolTip)) << w.name;
    }
    EXPECT_EQ(form.dialog.windowTitle(), QStringLiteral("<Quillaine>"));
    // The State header is the only column title checked here.
    EXPECT_EQ(form.ui.treeWidget->headerItem()->text(3), QStringLiteral("<State>"));
    for (const char* name : kCropSpins) {
        const QSpinBox* spin = form.child<QSpinBox>(name);
        ASSERT_NE(spin, nullptr);
        // The leading space of the suffix sits inside the brackets, so " pix" is translated as one
        // text, space included.
        EXPECT_EQ(spin->suffix(), QStringLiteral("< pix>")) << name;
    }
}

TEST(MainForm, DialogTakesNameSizeTitleLocaleAndIcon)
{
    const Form form;
    const QDialog& dlg = form.dialog;
    EXPECT_EQ(dlg.objectName(), QStringLiteral("MainDlg"));
    // The size set by the form, read before the dialog is ever shown.
    EXPECT_EQ(dlg.size(), QSize(665, 662));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Quillaine"));
    EXPECT_EQ(dlg.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(dlg.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(dlg.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(dlg.minimumSize(), QSize(0, 0));
    // The window icon is the large emblem (the small one is 64 pixels).
    ASSERT_FALSE(dlg.windowIcon().isNull());
    // Only the 128-pixel size is listed, so the icon holds a single picture.
    EXPECT_EQ(dlg.windowIcon().availableSizes(), QList<QSize>{QSize(128, 128)});

    // A dialog that already has a name keeps it.
    QDialog named;
    // setupUi gives the dialog the form's name only when it has none, so a name set beforehand
    // survives.
    named.setObjectName(QStringLiteral("Other"));
    Ui::MainDlg ui;
    ui.setupUi(&named);
    EXPECT_EQ(named.objectName(), QStringLiteral("Other"));

    // The dialog fills the combo boxes itself.
    for (const QComboBox* combo : dlg.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << combo->objectName().toStdString();
}

TEST(MainForm, CropSpinBoxesCountInPixelsByTwo)
{
    Form form;
    for (const char* name : kCropSpins) {
        QSpinBox* spin = form.child<QSpinBox>(name);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), 0) << name;
        // Large enough for any image; the text check below shows that the full maximum fits beside
        // the suffix.
        EXPECT_EQ(spin->maximum(), 999999999) << name;
        EXPECT_EQ(spin->singleStep(), 2) << name;
        EXPECT_EQ(spin->suffix(), QStringLiteral(" pix")) << name;
        EXPECT_EQ(spin->prefix(), QString()) << name;
        spin->setValue(10);
        // stepBy(1) adds one single step of 2, so 10 becomes 12.
        spin->stepBy(1);
        EXPECT_EQ(spin->value(), 12) << name;
        EXPECT_EQ(spin->text(), QStringLiteral("12 pix")) << name;
        spin->setValue(999999999);
        EXPECT_EQ(spin->text(), QStringLiteral("999999999 pix")) << name;
    }
    // Relabelling clears the left one's prefix again.
    form.ui.spinCropLeft->setPrefix(QStringLiteral("x"));
    form.ui.retranslateUi(&form.dialog);
    EXPECT_EQ(form.ui.spinCropLeft->prefix(), QString());
    // retranslateUi changes only the texts, so the value of 999999999 set in the loop remains.
    EXPECT_EQ(form.ui.spinCropLeft->text(), QStringLiteral("999999999 pix"));
}

TEST(MainForm, WidgetsTakeTheirSizesAndAlignment)
{
    const Form form;
    // Short aliases keep the policy table below to one line per widget.
    constexpr QSizePolicy::Policy Min = QSizePolicy::Minimum;
    constexpr QSizePolicy::Policy Pref = QSizePolicy::Preferred;
    constexpr QSizePolicy::Policy Fixed = QSizePolicy::Fixed;
    constexpr QSizePolicy::Policy Exp = QSizePolicy::Expanding;
    const struct {
        const char* name;
        QSizePolicy::Policy horizontal;
        QSizePolicy::Policy vertical;
    } policies[] = {
        {"btAdd", Min, Pref},
        {"btEdit", Min, Pref},
        {"btRemove", Min, Pref},
        {"btShowProtocol", Min, Pref},
        {"btStart", Min, Pref},
        {"btAbout", Min, Pref},
        {"btSettings", Min, Pref},
        {"btLoadSettings", Min, Pref},
        {"btSaveSettings", Min, Pref},
        {"btExit", Min, Pref},
        {"checkCrop", Min, Fixed},
        {"checkRemoveZero", Min, Fixed},
        {"checkSaveImages", Min, Fixed},
        {"checkSaveMatlab", Min, Fixed},
        {"checkCalcPIE", Min, Fixed},
        {"checkCalcPIED", Min, Fixed},
        {"spinCropLeft", Min, Fixed},
        {"spinCropRight", Min, Fixed},
        {"spinCropTop", Min, Fixed},
        {"spinCropBottom", Min, Fixed},
    };
    for (const auto& p : policies) {
        const QWidget* w = form.child<QWidget>(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->sizePolicy().horizontalPolicy(), p.horizontal) << p.name;
        EXPECT_EQ(w->sizePolicy().verticalPolicy(), p.vertical) << p.name;
    }
    // Only the horizontal policy is checked for these; their vertical policy is left open.
    for (const char* name : {"editDirectory", "comboImageType", "ComboBayerGrid", "comboColorDepth",
                             "chkChannelsBayer", "chkChannelsSeparated"}) {
        const QWidget* w = form.child<QWidget>(name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->sizePolicy().horizontalPolicy(), Exp) << name;
    }

    const struct {
        const char* name;
        int minWidth;
        int minHeight;
        int maxWidth;
    } sizes[] = {
        {"btChooseDir", 0, 0, 60},
        {"labelImageType", 80, 0, QWIDGETSIZE_MAX},
        {"labelBayerGrid", 80, 0, QWIDGETSIZE_MAX},
        {"labelColorDetph", 80, 0, QWIDGETSIZE_MAX},
        {"cbScaleColorDepth", 100, 0, QWIDGETSIZE_MAX},
        {"checkCrop", 0, 20, QWIDGETSIZE_MAX},
    };
    for (const auto& s : sizes) {
        const QWidget* w = form.child<QWidget>(s.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->minimumWidth(), s.minWidth) << s.name;
        EXPECT_EQ(w->minimumHeight(), s.minHeight) << s.name;
        EXPECT_EQ(w->maximumWidth(), s.maxWidth) << s.name;
    }

    for (const char* name :
         {"labelCropLeft", "labelCropRight", "labelCropTop", "labelCropBottom"}) {
        const QLabel* label = form.child<QLabel>(name);
        ASSERT_NE(label, nullptr);
        // Exact comparison, so any added alignment flag fails.
        EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter) << name;
    }
    EXPECT_TRUE(form.ui.editDirectory->isReadOnly());
    // Start's icon is drawn at 20 by 16 pixels, not square.
    EXPECT_EQ(form.ui.btStart->iconSize(), QSize(20, 16));
}

TEST(MainForm, TreeShowsFourColumnsAndKeepsRowsFlat)
{
    Form form;
    QTreeWidget* tree = form.ui.treeWidget;
    ASSERT_EQ(tree->columnCount(), 4);
    const char* const headers[] = {"Entropy", "Alpha", "Calculation", "State"};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(tree->headerItem()->text(column), QString::fromLatin1(headers[column]));
    // Rows all take one height, and nesting is switched off both by the expand arrows and by
    // double-clicks.
    EXPECT_TRUE(tree->uniformRowHeights());
    EXPECT_FALSE(tree->itemsExpandable());
    EXPECT_FALSE(tree->expandsOnDoubleClick());
    EXPECT_EQ(tree->header()->defaultSectionSize(), 100);

    // A double-click on a row reaches the dialog but does not open the row.
    auto* row = new QTreeWidgetItem(tree, QStringList{QStringLiteral("PIE")});
    new QTreeWidgetItem(row, QStringList{QStringLiteral("child")});
    int doubleClicks = 0;
    // The bool adds 1 only for double-clicks on the prepared row.
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked,
                     [&](QTreeWidgetItem* item) { doubleClicks += item == row; });
    // Showing the dialog and processing events lays out the tree, so the row gets a rectangle to
    // click in.
    form.dialog.show();
    QApplication::processEvents();
    const QPoint at = tree->visualItemRect(row).center();
    ASSERT_FALSE(tree->visualItemRect(row).isEmpty());
    // Press, release, double-click, release is the order in which a real double-click reaches the
    // viewport; the signal comes from the double-click event.
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &press);
    QApplication::sendEvent(tree->viewport(), &release);
    QApplication::sendEvent(tree->viewport(), &twice);
    QApplication::sendEvent(tree->viewport(), &release);
    // Exactly one signal: the first press and release count as a single click only.
    EXPECT_EQ(doubleClicks, 1);
    // The row stays closed because expandsOnDoubleClick is off, although it has a child.
    EXPECT_FALSE(row->isExpanded());
}

// What a layout holds at a place: a widget's or layout's name, or "spacer WxH".
QString itemName(QLayoutItem* item)
{
    // An empty grid cell or form row gives no item at all.
    if (!item)
        return QStringLiteral("(none)");
    if (item->widget())
        return item->widget()->objectName();
    if (item->layout())
        return item->layout()->objectName();
    // An item with neither a widget nor a layout is a spacer, named by its size hint, e.g. "spacer
    // 40x20".
    const QSize hint = item->sizeHint();
    return QStringLiteral("spacer %1x%2").arg(hint.width()).arg(hint.height());
}

// A grid's item by row and column, a form's by row and column 0 (label) or 1 (field), a box's
// by index (column -1).
QLayoutItem* itemAt(QLayout* layout, int row, int column)
{
    // Positions within a grid; an item spanning several cells is returned for each of them.
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
        return grid->itemAtPosition(row, column);
    if (auto* form = qobject_cast<QFormLayout*>(layout))
        return form->itemAt(row, column == 0 ? QFormLayout::LabelRole : QFormLayout::FieldRole);
    // Box layouts are read by index only when column is -1; any other column gives null, which
    // itemName shows as "(none)".
    return column < 0 ? layout->itemAt(row) : nullptr;
}

TEST(MainForm, LayoutsHoldTheirItemsWhereOtherCodeFindsThem)
{
    const Form form;
    ASSERT_NE(form.dialog.layout(), nullptr);
    // The dialog's top layout, holding the three group boxes and the bottom button grid.
    EXPECT_EQ(form.dialog.layout()->objectName(), QStringLiteral("verticalLayout_8"));

    const struct {
        const char* layout;
        int row;
        int column;
        const char* item;
        bool expands; // only checked where the spacer must grow
    } cells[] = {
        {"verticalLayout_8", 0, -1, "groupInput", false},
        {"verticalLayout_8", 1, -1, "groupPreprocessing", false},
        {"verticalLayout_8", 2, -1, "groupOutput", false},
        {"verticalLayout_8", 3, -1, "gridLayout_2", false},
        {"verticalLayout", 0, -1, "formLayout", false},
        {"verticalLayout", 1, -1, "gridLayout", false},
        {"verticalLayout", 2, -1, "checkRemoveZero", false},
        {"formLayout", 0, 0, "label_2", false},
        {"formLayout", 0, 1, "horizontalLayout", false},
        {"horizontalLayout", 0, -1, "editDirectory", false},
        {"horizontalLayout", 1, -1, "btChooseDir", false},
        {"gridLayout", 0, 0, "formLayout_3", false},
        {"gridLayout", 0, 1, "formLayout_5", false},
        {"gridLayout", 1, 0, "formLayout_4", false},
        {"gridLayout", 1, 1, "checkAutoDetectColorDepth", false},
        {"formLayout_3", 0, 1, "comboImageType", false},
        {"formLayout_5", 0, 1, "ComboBayerGrid", false},
        {"formLayout_4", 0, 1, "comboColorDepth", false},
        {"verticalLayout_3", 0, -1, "formLayout_6", false},
        {"verticalLayout_3", 1, -1, "checkCrop", false},
        {"verticalLayout_3", 2, -1, "horizontalLayout_6", false},
        {"formLayout_6", 0, 0, "lbScaleColorDepth", false},
        {"formLayout_6", 0, 1, "horizontalLayout_4", false},
        {"horizontalLayout_4", 0, -1, "cbScaleColorDepth", false},
        {"horizontalLayout_6", 0, -1, "labelCropLeft", false},
        {"horizontalLayout_6", 1, -1, "spinCropLeft", false},
        {"horizontalLayout_6", 6, -1, "labelCropBottom", false},
        {"horizontalLayout_6", 7, -1, "spinCropBottom", false},
        {"verticalLayout_7", 0, -1, "horizontalLayout_2", false},
        {"verticalLayout_7", 1, -1, "gridLayout_4", false},
        {"horizontalLayout_2", 0, -1, "treeWidget", false},
        {"horizontalLayout_2", 1, -1, "verticalLayout_2", false},
        {"verticalLayout_2", 0, -1, "btAdd", false},
        {"verticalLayout_2", 1, -1, "btEdit", false},
        {"verticalLayout_2", 2, -1, "btRemove", false},
        {"verticalLayout_2", 3, -1, "spacer 17x13", true},
        {"gridLayout_4", 0, 0, "checkSaveImages", false},
        {"gridLayout_4", 0, 1, "formLayout_2", false},
        {"gridLayout_4", 0, 2, "chkGreenSeparated", false},
        {"gridLayout_4", 1, 0, "verticalLayout_4", false},
        {"gridLayout_4", 1, 1, "verticalLayout_5", false},
        {"gridLayout_4", 1, 2, "verticalLayout_6", false},
        {"formLayout_2", 0, 0, "labelOutputFormat", false},
        {"formLayout_2", 0, 1, "comboOutputFormat", false},
        {"verticalLayout_4", 0, -1, "checkSaveMatlab", false},
        {"verticalLayout_4", 1, -1, "gridLayout_3", false},
        {"gridLayout_3", 0, 0, "spacer 20x20", false},
        {"gridLayout_3", 0, 1, "chkChannelsSeparated", false},
        {"gridLayout_3", 1, 0, "spacer 20x20", false},
        {"gridLayout_3", 1, 1, "chkChannelsBayer", false},
        {"verticalLayout_5", 0, -1, "spacer 20x40", false},
        {"verticalLayout_6", 0, -1, "checkCalcPIE", false},
        {"verticalLayout_6", 1, -1, "checkCalcPIED", false},
        {"verticalLayout_6", 2, -1, "spacer 20x40", false},
        {"gridLayout_2", 0, 0, "spacer 40x20", true},
        {"gridLayout_2", 0, 1, "spacer 40x20", true},
        {"gridLayout_2", 0, 2, "spacer 40x20", true},
        {"gridLayout_2", 0, 3, "checkNoProcessed", false},
        {"gridLayout_2", 0, 4, "btShowProtocol", false},
        {"gridLayout_2", 0, 5, "btStart", false},
        {"gridLayout_2", 1, 0, "btAbout", false},
        {"gridLayout_2", 1, 1, "btSettings", false},
        {"gridLayout_2", 1, 2, "btLoadSettings", false},
        {"gridLayout_2", 1, 3, "horizontalLayout_3", false},
        {"gridLayout_2", 1, 4, "spacer 58x20", true},
        {"gridLayout_2", 1, 5, "btExit", false},
        {"horizontalLayout_3", 0, -1, "btSaveSettings", false},
        {"horizontalLayout_3", 1, -1, "spacer 40x20", true},
    };
    for (const auto& c : cells) {
        // Layouts are objects in the dialog's tree as well, so findChild reaches them by name like
        // widgets.
        QLayout* layout = form.dialog.findChild<QLayout*>(QLatin1String(c.layout));
        ASSERT_NE(layout, nullptr) << c.layout;
        QLayoutItem* item = itemAt(layout, c.row, c.column);
        EXPECT_EQ(itemName(item), QString::fromLatin1(c.item))
            << c.layout << " " << c.row << "/" << c.column;
        // A spacer that expands in some direction is what pushes its neighbours aside; the flag
        // asks only that it grows one way or another.
        if (c.expands && item) {
            EXPECT_NE(item->expandingDirections(), Qt::Orientations()) << c.item;
        }
    }
    // Nothing else in the rows and columns listed above.
    const struct {
        const char* layout;
        int count;
    } counts[] = {
        {"verticalLayout_8", 4},   {"verticalLayout", 3},   {"verticalLayout_3", 3},
        {"horizontalLayout_6", 8}, {"verticalLayout_7", 2}, {"verticalLayout_2", 4},
        {"gridLayout_4", 6},       {"gridLayout_3", 4},     {"gridLayout_2", 12},
        {"horizontalLayout_3", 2},
    };
    for (const auto& c : counts) {
        const QLayout* layout = form.dialog.findChild<QLayout*>(QLatin1String(c.layout));
        ASSERT_NE(layout, nullptr) << c.layout;
        // A layout's count is its number of items, not of cells: gridLayout_2 holds 12 items in 2
        // rows of 6 columns.
        EXPECT_EQ(layout->count(), c.count) << c.layout;
    }

    // Spacing 6 everywhere but beside the tree's buttons; margins 11 around the top layout and
    // inside the group boxes, none around the inner layouts.
    const struct {
        const char* layout;
        int spacing;
        int margin;
    } spacings[] = {
        {"verticalLayout_8", 6, 11}, {"verticalLayout", 6, 11},    {"verticalLayout_3", 6, 11},
        {"verticalLayout_7", 6, 11}, {"verticalLayout_2", 0, 0},   {"gridLayout_2", 6, 0},
        {"formLayout_3", 6, 0},      {"horizontalLayout_6", 6, 0}, {"gridLayout_3", 6, 0},
    };
    for (const auto& s : spacings) {
        const QLayout* layout = form.dialog.findChild<QLayout*>(QLatin1String(s.layout));
        ASSERT_NE(layout, nullptr) << s.layout;
        EXPECT_EQ(layout->spacing(), s.spacing) << s.layout;
        // All four margins must be equal: 11 for the top layout and the group box layouts, 0 for
        // the inner ones.
        EXPECT_EQ(layout->contentsMargins(), QMargins(s.margin, s.margin, s.margin, s.margin))
            << s.layout;
    }
}

// The program's pictures, by resource path and side in pixels.
const struct Icon {
    // Resource path inside the compiled resources; every picture is square.
    const char* path;
    // Width and height in pixels.
    int side;
} kIcons[] = {
    {":/icons/hm_2x.png", 128},
    {":/icons/hm.png", 64},
    {":/icons/play.png", 16},
    {":/icons/play_2x.png", 32},
    {":/icons/stop.png", 16},
    {":/icons/stop_2x.png", 32},
    {":/icons/okay.png", 16},
    {":/icons/new.png", 16},
    {":/icons/partially_processed.png", 16},
    {":/icons/BGGR.png", 16},
    {":/icons/BGGR_2x.png", 32},
    {":/icons/RGGB.png", 16},
    {":/icons/RGGB_2x.png", 32},
    {":/icons/GRBG.png", 16},
    {":/icons/GRBG_2x.png", 32},
    {":/icons/GBRG.png", 16},
    {":/icons/GBRG_2x.png", 32},
    {":/icons/MONO.png", 16},
    {":/icons/MONO_2x.png", 32},
};

TEST(MainFormIcons, EveryIconLoadsAtItsSize)
{
    QStringList expected;
    for (const Icon& icon : kIcons) {
        // QPixmap loads straight from the resource path and is null when the path is missing or
        // unreadable.
        const QPixmap pixmap(QString::fromLatin1(icon.path));
        EXPECT_FALSE(pixmap.isNull()) << icon.path;
        EXPECT_EQ(pixmap.size(), QSize(icon.side, icon.side)) << icon.path;
        // mid(8) drops the ":/icons/" prefix, which is 8 characters, leaving the file name as
        // entryList returns it.
        expected << QString::fromLatin1(icon.path).mid(8);
    }
    // And no picture besides them.
    QStringList present = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
    present.sort();
    // Both lists are sorted so that order plays no part, only the set of names.
    expected.sort();
    EXPECT_EQ(present, expected);
}

TEST(MainFormIcons, MosaicPicturesShowTheirCellsInReadingOrder)
{
    // Each name spells its four cells in reading order; the letters of MONO are none of R, G or B,
    // so all its cells take the grey branch.
    const char* const names[] = {"BGGR", "RGGB", "GRBG", "GBRG", "MONO"};
    for (const char* name : names) {
        for (const char* suffix : {"", "_2x"}) {
            const QString path = QStringLiteral(":/icons/%1%2.png").arg(name, suffix);
            const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(image.isNull()) << path.toStdString();
            // q is a quarter of the side, taking the height to equal the width: 4 for the 16-pixel
            // pictures and 8 for the 32-pixel ones.
            const int q = image.width() / 4;
            // Centres of the four quadrants: top left, top right, bottom left, bottom right. For a
            // 16-pixel picture these are (4,4), (12,4), (4,12) and (12,12).
            const QPoint centres[] = {{q, q}, {3 * q, q}, {q, 3 * q}, {3 * q, 3 * q}};
            for (int cell = 0; cell < 4; ++cell) {
                const QColor c = image.pixelColor(centres[cell]);
                const std::string where = path.toStdString() + " cell " + std::to_string(cell);
                // Each cell centre must be fully opaque, so a transparent gap cannot pass as a
                // colour.
                EXPECT_EQ(c.alpha(), 255) << where;
                const int r = c.red(), g = c.green(), b = c.blue();
                // The cell's letter in the name chooses its expected colour; e.g. for GRBG, cell 1
                // reads 'R'.
                switch (name[cell]) {
                case 'R':
                    // The named channel must exceed both others by more than 60, so a washed-out
                    // colour fails.
                    EXPECT_TRUE(r > g + 60 && r > b + 60) << where;
                    break;
                case 'G':
                    EXPECT_TRUE(g > r + 60 && g > b + 60) << where;
                    break;
                case 'B':
                    EXPECT_TRUE(b > r + 60 && b > g + 60) << where;
                    break;
                default: // grey
                    // Grey cells need the three channels exactly equal, not merely close.
                    EXPECT_TRUE(r == g && g == b) << where;
                }
            }
        }
    }
}

} // namespace
