// The autofocus settings widget and dialog over test classes in the type registry: two
// algorithms with settings widgets of their own, a disabled one, one that cannot be made, two
// functions, and a plain object registered under both interfaces.
#include "zvgui/viewer/dialogs/autofocussettings.h"
#include "zvgui/viewer/dialogs/autofocussettingsdlg.h"

#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/pipeline/autofocus/focusalgorithm.h"
#include "zvcore/pipeline/autofocus/focuscontroller.h"
#include "zvcore/pipeline/autofocus/focusfunction.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Lets googletest print a QString as quoted text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Prints a list as its items joined by '|' inside brackets, so {"a","b"} shows as [a|b].
inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '[' << texts.join(QLatin1Char('|')).toStdString() << ']';
}

namespace aftest {

// Every test object alive, so that deleted instances and leaks show.
int g_alive = 0;

// A fixed controller: range 0 to 1 mm, position 0, step 0.1 mm, and every move accepted; the tests
// compare only its address.
class Controller : public zv::IxFocusController
{
    Q_OBJECT
public:
    zv::CxLength minPosition() override { return {0.0, zv::CxUnits::eMillimeter}; }
    zv::CxLength maxPosition() override { return {1.0, zv::CxUnits::eMillimeter}; }
    zv::CxLength position() override { return {0.0, zv::CxUnits::eMillimeter}; }
    bool setPosition(const zv::CxLength&) override { return true; }
    zv::CxLength positionStep() override { return {0.1, zv::CxUnits::eMillimeter}; }
};

// A level from 0 to 100, kept under "<class name>/level"; its settings widget is a spin box
// named "spin" followed by the display name's last letter.
class TestAlgorithm : public zv::IxFocusAlgorithm
{
    Q_OBJECT
public:
    // Each instance adds itself to g_alive and its destructor takes it back, so the fixture sees
    // any instance leaked or deleted twice.
    TestAlgorithm(const QString& name, bool withWidget) : m_name(name), m_withWidget(withWidget)
    {
        ++g_alive;
    }
    ~TestAlgorithm() override { --g_alive; }

    QString name() override { return m_name; }
    QString description() override { return QStringLiteral("How %1 focuses.").arg(m_name); }
    bool hasSettingsWidget() override { return m_withWidget; }
    // Each call builds a new parentless spin box for the caller to own; widgetRequests counts the
    // calls, so a test can tell whether the panel reused a widget or asked again.
    QWidget* settingsWidget() override
    {
        ++widgetRequests;
        auto* spin = new QSpinBox;
        // "Algo A" gives "spinA" and "Algo B" gives "spinB".
        spin->setObjectName(QStringLiteral("spin") + m_name.right(1));
        spin->setRange(0, 100);
        spin->setValue(level);
        // Every change is written straight into level, so a later saveSettings sees the edit with
        // no further step.
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { level = v; });
        return spin;
    }
    bool processImage(zv::CxImageData*) override { return false; }
    bool acceptsData(int) override { return false; }
    bool isFocusing() override { return false; }
    // The allowed-list test expects exactly one call per admitted algorithm; getAlgorithm is
    // expected to make none.
    void setController(zv::IxFocusController* c) override
    {
        controller = c;
        ++controllerCalls;
    }
    // The key names the most derived class, so AlgoB writes "aftest::AlgoB/level".
    void saveSettings(QSettings* settings) override { settings->setValue(key(), level); }
    // A missing key loads as 0.
    void loadSettings(QSettings* settings) override { level = settings->value(key(), 0).toInt(); }
    void focusingCurve(QList<QPair<zv::CxLength, double>>&) override {}
    void focusPosition(zv::CxLength&) override {}

    int level = 0;
    int widgetRequests = 0;
    int controllerCalls = 0;
    zv::IxFocusController* controller = nullptr;

public slots:
    bool startFocusing() override { return false; }
    void cancelFocusing() override {}

private:
    // metaObject() is virtual, so even from this base class the key carries the concrete
    // subclass's name.
    QString key() const { return QLatin1String(metaObject()->className()) + "/level"; }

    QString m_name;
    bool m_withWidget;
};

class AlgoA : public TestAlgorithm
{
    Q_OBJECT
public:
    // The invokable constructor is what lets the registry create the class from its meta object.
    Q_INVOKABLE AlgoA() : TestAlgorithm(QStringLiteral("Algo A"), true) {}
};

class AlgoB : public TestAlgorithm
{
    Q_OBJECT
public:
    Q_INVOKABLE AlgoB() : TestAlgorithm(QStringLiteral("Algo B"), true) {}
};

class AlgoOff : public TestAlgorithm
{
    Q_OBJECT
public:
    // Registered last under the algorithm interface and then disabled by RegisterOnce.
    Q_INVOKABLE AlgoOff() : TestAlgorithm(QStringLiteral("Algo Off"), true) {}
};

// No invokable constructor: the registry cannot make it.
class AlgoUnmade : public TestAlgorithm
{
    Q_OBJECT
public:
    // Also has no settings widget.
    AlgoUnmade() : TestAlgorithm(QStringLiteral("Algo Unmade"), false) {}
};

// A text kept under "<class name>/text", edited in a line edit; G has no settings widget.
class TestFunction : public zv::IxFocusFunction
{
    Q_OBJECT
public:
    // Counted in g_alive exactly like the algorithms.
    TestFunction(const QString& name, bool withWidget) : m_name(name), m_withWidget(withWidget)
    {
        ++g_alive;
    }
    ~TestFunction() override { --g_alive; }

    QString name() override { return m_name; }
    QString description() override { return QStringLiteral("What %1 measures.").arg(m_name); }
    bool hasSettingsWidget() override { return m_withWidget; }
    // A new label on each call, counted the same way.
    QWidget* settingsWidget() override
    {
        ++widgetRequests;
        return new QLabel(QStringLiteral("Settings of ") + m_name);
    }
    void saveSettings(QSettings* settings) override { settings->setValue(key(), text); }
    // A missing key loads as an empty string.
    void loadSettings(QSettings* settings) override { text = settings->value(key()).toString(); }

    QString text;
    int widgetRequests = 0;

private:
    QString key() const { return QLatin1String(metaObject()->className()) + "/text"; }

    QString m_name;
    bool m_withWidget;
};

class FuncF : public TestFunction
{
    Q_OBJECT
public:
    Q_INVOKABLE FuncF() : TestFunction(QStringLiteral("Func F"), true) {}
};

class FuncG : public TestFunction
{
    Q_OBJECT
public:
    // With G chosen the function panel holds no widget.
    Q_INVOKABLE FuncG() : TestFunction(QStringLiteral("Func G"), false) {}
};

// Registered under both interfaces, implementing neither.
class NotFocus : public QObject
{
    Q_OBJECT
public:
    // Counted too, so a NotFocus the widget makes and does not delete shows as a leak.
    Q_INVOKABLE NotFocus() { ++g_alive; }
    ~NotFocus() override { --g_alive; }
};

} // namespace aftest

namespace {

using zv::CxAutofocusSettings;
using zv::CxAutofocusSettingsDlg;

// The interface names every test class is registered under.
const QString kAlgorithmInterface = QStringLiteral("IxFocusAlgorithm");
const QString kFunctionInterface = QStringLiteral("IxFocusFunction");

// The static initialiser runs once per process, so each test's SetUp can call this and the
// registry still holds one entry per registration: algorithms A, NotFocus, Unmade, B, Off and
// functions F, NotFocus, G, in that order.
void RegisterOnce()
{
    static const bool registered = [] {
        zv::CxRtti* registry = zv::CxRtti::instance();
        registry->registerClass(nullptr, aftest::AlgoA::staticMetaObject, kAlgorithmInterface);
        registry->registerClass(nullptr, aftest::NotFocus::staticMetaObject, kAlgorithmInterface);
        registry->registerClass(nullptr, aftest::AlgoUnmade::staticMetaObject, kAlgorithmInterface);
        registry->registerClass(nullptr, aftest::AlgoB::staticMetaObject, kAlgorithmInterface);
        registry->registerClass(nullptr, aftest::AlgoOff::staticMetaObject, kAlgorithmInterface);
        // Disables the last item listed under the algorithm interface, which the allowed-list test
        // expects to be AlgoOff.
        registry->setItemEnabled(registry->itemsByInterface().value(kAlgorithmInterface).last(),
                                 false);
        registry->registerClass(nullptr, aftest::FuncF::staticMetaObject, kFunctionInterface);
        registry->registerClass(nullptr, aftest::NotFocus::staticMetaObject, kFunctionInterface);
        registry->registerClass(nullptr, aftest::FuncG::staticMetaObject, kFunctionInterface);
        return true;
    }();
    (void)registered;
}

// Searches all descendants; a missing child fails the test but still returns null, so callers that
// dereference it go on only where the name is known to exist.
template <class T> T* Child(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(child) << name;
    return child;
}

QStringList EntryTexts(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The instance an entry carries as its address.
template <class T> T* EntryObject(QComboBox* combo, int index)
{
    // Each entry's item data holds its instance's address as an integer; this turns it back into a
    // pointer, which is valid only while the combo box still owns the instance.
    return reinterpret_cast<T*>(quintptr(combo->itemData(index).toULongLong()));
}

// The widgets the panel's layout holds.
std::vector<QWidget*> PanelWidgets(QWidget* panel)
{
    std::vector<QWidget*> widgets;
    // itemAt(i)->widget() is null for a spacer or nested layout, and such an item shows up as a
    // null entry.
    for (int i = 0; i < panel->layout()->count(); ++i)
        widgets.push_back(panel->layout()->itemAt(i)->widget());
    return widgets;
}

// A default QSettings, so it reads the store named by the organisation and application names SetUp
// sets.
QVariant Saved(const QString& key) { return QSettings().value(key); }

// The dialog run modally, filled from the event loop once it shows; a fill that does not
// close it is ended with code 99 so the test cannot hang.
int RunModal(CxAutofocusSettingsDlg& dialog, const std::function<void(QDialog*)>& fill)
{
    bool filled = false;
    // A zero-delay timer fires only once exec() has entered its event loop, by which time the
    // dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* active = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // If some other window is modal, fill is skipped and filled stays false, so the check
        // after exec() fails.
        if (active == &dialog) {
            fill(active);
            filled = true;
        }
        // A fill that clicked Ok or Cancel has already hidden the dialog and set its result;
        // otherwise done(99) ends exec() here.
        if (dialog.isVisible())
            dialog.done(99);
    });
    const int result = dialog.exec();
    EXPECT_TRUE(filled);
    return result;
}

class AutofocusSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fixed names give every test the same scratch settings store, which is cleared on entry
        // and on exit.
        QCoreApplication::setOrganizationName(QStringLiteral("QuillaineTests"));
        QCoreApplication::setApplicationName(QStringLiteral("autofocus"));
        QSettings().clear();
        RegisterOnce();
        // Instances left over from an earlier test stop this one at once.
        ASSERT_EQ(aftest::g_alive, 0);
    }
    void TearDown() override
    {
        // Every instance died with its widget or was deleted by its caller.
        EXPECT_EQ(aftest::g_alive, 0);
        QSettings().clear();
    }

    // A fixture member outlives every widget the test body makes.
    aftest::Controller controller;
};

TEST_F(AutofocusSettings, AllowedListAdmitsOnlyEnabledMatchingAlgorithms)
{
    struct Case {
        QList<QString> allowed;
        QStringList algorithms;
    };
    // An empty list admits every enabled algorithm; names are full class names, an unknown one is
    // skipped, and disabled, unmakeable or non-algorithm classes add nothing.
    const std::vector<Case> cases = {
        {{}, {"Algo A", "Algo B"}},
        {{"aftest::AlgoB"}, {"Algo B"}},
        {{"aftest::AlgoB", "aftest::Missing"}, {"Algo B"}},
        {{"aftest::AlgoOff"}, {}},
        {{"aftest::NotFocus", "aftest::AlgoUnmade"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed.join(QLatin1Char(',')).toStdString());
        CxAutofocusSettings widget(&controller, nullptr, c.allowed);
        auto* algorithms = Child<QComboBox>(&widget, "cbAlgorithm");
        auto* functions = Child<QComboBox>(&widget, "cbFunction");
        EXPECT_EQ(EntryTexts(algorithms), c.algorithms);
        // The functions are never filtered; the plain object gave no entry in either.
        EXPECT_EQ(EntryTexts(functions), QStringList({"Func F", "Func G"}));
        // Only the admitted instances live, as children of their combo boxes: the plain
        // objects were deleted at once.
        EXPECT_EQ(aftest::g_alive, c.algorithms.size() + 2);
        for (int i = 0; i < algorithms->count(); ++i) {
            auto* algorithm = EntryObject<aftest::TestAlgorithm>(algorithms, i);
            EXPECT_EQ(algorithm->parent(), algorithms);
            EXPECT_EQ(algorithm->controller, &controller);
            // Each admitted algorithm got the controller once, when the widget made it.
            EXPECT_EQ(algorithm->controllerCalls, 1);
            EXPECT_EQ(algorithm->name(), c.algorithms.at(i));
        }
        for (int i = 0; i < functions->count(); ++i)
            EXPECT_EQ(EntryObject<aftest::TestFunction>(functions, i)->parent(), functions);
    }
}

TEST_F(AutofocusSettings, SavedChoiceIsSelectedAndGetAlgorithmMakesANewInstance)
{
    {
        CxAutofocusSettings first(&controller, nullptr, {});
        auto* algorithms = Child<QComboBox>(&first, "cbAlgorithm");
        auto* functions = Child<QComboBox>(&first, "cbFunction");
        // With nothing saved, the first entry is selected.
        ASSERT_EQ(algorithms->currentIndex(), 0);
        algorithms->setCurrentIndex(1);
        // Choosing B brought up B's spin box; setting 7 writes through to B's level.
        Child<QSpinBox>(&first, "spinB")->setValue(7);
        EntryObject<aftest::TestFunction>(functions, 0)->text = QStringLiteral("f-text");
        functions->setCurrentIndex(1);
        EntryObject<aftest::TestFunction>(functions, 1)->text = QStringLiteral("g-text");
        QSettings settings;
        first.saveSettings(&settings);
        // Null settings for save and load are expected to do nothing: the checks below still find
        // the values written just above.
        first.saveSettings(nullptr);
        first.loadSettings(nullptr);
    }
    // The choice is kept as a full class name under the widget's own class group.
    EXPECT_EQ(Saved("zv::CxAutofocusSettings/algorithm").toString(), "aftest::AlgoB");
    EXPECT_EQ(Saved("zv::CxAutofocusSettings/function").toString(), "aftest::FuncG");
    // Every entry saved its own settings, outside the choice's group.
    EXPECT_EQ(Saved("aftest::AlgoA/level").toInt(), 0);
    EXPECT_EQ(Saved("aftest::AlgoB/level").toInt(), 7);
    EXPECT_EQ(Saved("aftest::FuncF/text").toString(), "f-text");

    CxAutofocusSettings second(&controller, nullptr, {});
    auto* algorithms = Child<QComboBox>(&second, "cbAlgorithm");
    EXPECT_EQ(algorithms->currentText(), "Algo B");
    EXPECT_EQ(Child<QComboBox>(&second, "cbFunction")->currentText(), "Func G");
    // The new B loaded 7 from the store before its spin box was made with that value.
    EXPECT_EQ(Child<QSpinBox>(&second, "spinB")->value(), 7);
    EXPECT_EQ(Child<QTextEdit>(&second, "editAlgorithmDesc")->toPlainText(), "How Algo B focuses.");
    EXPECT_EQ(Child<QTextEdit>(&second, "editFunctionDesc")->toPlainText(),
              "What Func G measures.");

    // A new B with B's settings, not the instance the open widget holds, and no controller.
    const std::unique_ptr<zv::IxFocusAlgorithm> made(CxAutofocusSettings::getAlgorithm());
    auto* b = qobject_cast<aftest::AlgoB*>(made.get());
    ASSERT_TRUE(b);
    EXPECT_NE(b, EntryObject<aftest::AlgoB>(algorithms, 1));
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(b->level, 7);
    // No controller is passed, so setController was never called.
    EXPECT_EQ(b->controllerCalls, 0);
    const std::unique_ptr<zv::IxFocusFunction> function(CxAutofocusSettingsDlg::getFunction());
    auto* g = qobject_cast<aftest::FuncG*>(function.get());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->text, "g-text");
    // The dialog class gives the same static access, and each call returns a distinct instance.
    const std::unique_ptr<zv::IxFocusAlgorithm> again(CxAutofocusSettingsDlg::getAlgorithm());
    EXPECT_TRUE(qobject_cast<aftest::AlgoB*>(again.get()));
    EXPECT_NE(again.get(), made.get());
}

TEST_F(AutofocusSettings, SwitchingBackShowsTheSameSettingsWidgetWithItsEdits)
{
    CxAutofocusSettings widget(&controller, nullptr, {});
    auto* algorithms = Child<QComboBox>(&widget, "cbAlgorithm");
    auto* functions = Child<QComboBox>(&widget, "cbFunction");
    auto* algorithmPanel = Child<QWidget>(&widget, "panelAlgorithmSettings");
    auto* functionPanel = Child<QWidget>(&widget, "panelFunctionSettings");
    auto* a = EntryObject<aftest::TestAlgorithm>(algorithms, 0);
    auto* b = EntryObject<aftest::TestAlgorithm>(algorithms, 1);
    // Shown so that isVisible reflects how the panel swaps widgets.
    widget.show();

    auto* spinA = Child<QSpinBox>(&widget, "spinA");
    ASSERT_TRUE(spinA);
    // It dies with the settings widget, not with its algorithm.
    EXPECT_TRUE(widget.isAncestorOf(spinA));
    // The panel's layout holds only the current algorithm's widget; the others are taken out but
    // kept alive.
    EXPECT_EQ(PanelWidgets(algorithmPanel), std::vector<QWidget*>{spinA});
    EXPECT_TRUE(spinA->isVisible());
    spinA->setValue(5);

    algorithms->setCurrentIndex(1);
    auto* spinB = Child<QSpinBox>(&widget, "spinB");
    ASSERT_TRUE(spinB);
    EXPECT_EQ(PanelWidgets(algorithmPanel), std::vector<QWidget*>{spinB});
    // Hidden rather than deleted, so it keeps the value 5.
    EXPECT_FALSE(spinA->isVisible());
    EXPECT_TRUE(spinB->isVisible());
    EXPECT_EQ(Child<QTextEdit>(&widget, "editAlgorithmDesc")->toPlainText(), "How Algo B focuses.");

    algorithms->setCurrentIndex(0);
    EXPECT_EQ(PanelWidgets(algorithmPanel), std::vector<QWidget*>{spinA});
    EXPECT_TRUE(spinA->isVisible());
    EXPECT_FALSE(spinB->isVisible());
    EXPECT_EQ(spinA->value(), 5);
    EXPECT_EQ(a->level, 5);
    // Switching back reused A's widget instead of asking A again.
    EXPECT_EQ(a->widgetRequests, 1);
    EXPECT_EQ(b->widgetRequests, 1);
    // Exactly two spin boxes: no widget was made twice.
    EXPECT_EQ(widget.findChildren<QSpinBox*>().size(), 2);

    // A function without a settings widget empties the panel; F's comes back.
    auto* f = EntryObject<aftest::TestFunction>(functions, 0);
    // F, the first function, has a widget, so the panel starts with it at index 0.
    auto* fWidget = PanelWidgets(functionPanel).at(0);
    ASSERT_TRUE(fWidget);
    functions->setCurrentIndex(1);
    EXPECT_TRUE(PanelWidgets(functionPanel).empty());
    EXPECT_FALSE(fWidget->isVisible());
    // G has no settings widget, so settingsWidget was never called on it.
    EXPECT_EQ(EntryObject<aftest::TestFunction>(functions, 1)->widgetRequests, 0);
    functions->setCurrentIndex(0);
    EXPECT_EQ(PanelWidgets(functionPanel), std::vector<QWidget*>{fWidget});
    EXPECT_TRUE(fWidget->isVisible());
    EXPECT_EQ(f->widgetRequests, 1);
}

TEST_F(AutofocusSettings, DialogSavesOnOkAndNothingOnCancel)
{
    struct Case {
        QDialogButtonBox::StandardButton button;
        int result;
        QString algorithm;
        QString levelB;
    };
    // Cancel leaves the stored choice A and no level for B, which reads as an empty string; Ok
    // stores B as the choice with level 9.
    const std::vector<Case> cases = {
        {QDialogButtonBox::Cancel, QDialog::Rejected, "aftest::AlgoA", ""},
        {QDialogButtonBox::Ok, QDialog::Accepted, "aftest::AlgoB", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        QSettings().clear();
        {
            QSettings settings;
            settings.setValue("zv::CxAutofocusSettings/algorithm", "aftest::AlgoA");
            settings.setValue("aftest::AlgoA/level", 3);
        }
        CxAutofocusSettingsDlg dialog(&controller, nullptr, {});
        const int result = RunModal(dialog, [&](QDialog* shown) {
            // A's stored level 3 was loaded before its spin box was made.
            EXPECT_EQ(Child<QSpinBox>(shown, "spinA")->value(), 3);
            Child<QComboBox>(shown, "cbAlgorithm")->setCurrentIndex(1);
            Child<QSpinBox>(shown, "spinB")->setValue(9);
            // The click ends exec() with the result matching the button's role.
            Child<QDialogButtonBox>(shown, "buttonBox")->button(c.button)->click();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Saved("zv::CxAutofocusSettings/algorithm").toString(), c.algorithm);
        EXPECT_EQ(Saved("aftest::AlgoB/level").toString(), c.levelB);
        // A's level stays 3 either way; on Ok it is written again with the value it loaded.
        EXPECT_EQ(Saved("aftest::AlgoA/level").toInt(), 3);
    }
}

TEST_F(AutofocusSettings, SavedClassThatCannotBeMadeGivesNullAndTheFirstEntry)
{
    struct Case {
        QString algorithm;
        QString function;
    };
    // Unknown names, classes of no or the other interface, one that cannot be made.
    const std::vector<Case> cases = {
        {"aftest::Gone", "aftest::Gone"},
        {"aftest::NotFocus", "aftest::NotFocus"},
        {"aftest::FuncF", "aftest::AlgoA"},
        {"aftest::AlgoUnmade", "aftest::AlgoUnmade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm.toStdString());
        {
            QSettings settings;
            settings.setValue("zv::CxAutofocusSettings/algorithm", c.algorithm);
            settings.setValue("zv::CxAutofocusSettings/function", c.function);
        }
        // Each case must yield null whether the name is unknown, names a class of no or the other
        // interface, or names a class that cannot be constructed.
        EXPECT_EQ(CxAutofocusSettings::getAlgorithm(), nullptr);
        EXPECT_EQ(CxAutofocusSettings::getFunction(), nullptr);
        // Any instance made while trying was deleted again.
        EXPECT_EQ(aftest::g_alive, 0);
        CxAutofocusSettings widget(&controller, nullptr, {});
        // A choice that cannot be made falls back to the first entry.
        EXPECT_EQ(Child<QComboBox>(&widget, "cbAlgorithm")->currentIndex(), 0);
        EXPECT_EQ(Child<QComboBox>(&widget, "cbFunction")->currentIndex(), 0);
    }
    // Nothing saved: no instance either.
    QSettings().clear();
    // With no saved key there is nothing to make.
    EXPECT_EQ(CxAutofocusSettings::getAlgorithm(), nullptr);
    EXPECT_EQ(CxAutofocusSettings::getFunction(), nullptr);
}

TEST_F(AutofocusSettings, NoEnabledClassesGiveEmptyCombosAndSaveNoChoice)
{
    zv::CxRtti* registry = zv::CxRtti::instance();
    // The registry is shared by the whole process, so each item's enabled state is recorded here
    // and put back at the end for the tests that follow.
    std::vector<std::pair<zv::TxRttiItem, bool>> states;
    for (const QString& name : {kAlgorithmInterface, kFunctionInterface})
        for (zv::TxRttiItem item : registry->itemsByInterface().value(name)) {
            states.emplace_back(item, registry->itemEnabled(item));
            registry->setItemEnabled(item, false);
        }
    {
        CxAutofocusSettings widget(&controller, nullptr, {});
        widget.show();
        for (const char* name : {"cbAlgorithm", "cbFunction"})
            EXPECT_EQ(Child<QComboBox>(&widget, name)->count(), 0) << name;
        for (const char* name : {"editAlgorithmDesc", "editFunctionDesc"})
            EXPECT_TRUE(Child<QTextEdit>(&widget, name)->toPlainText().isEmpty()) << name;
        for (const char* name : {"panelAlgorithmSettings", "panelFunctionSettings"})
            EXPECT_TRUE(PanelWidgets(Child<QWidget>(&widget, name)).empty()) << name;
        QSettings settings;
        widget.saveSettings(&settings);
        // With no entries there is no choice and no entry settings, so not a single key is
        // written.
        EXPECT_TRUE(settings.allKeys().isEmpty()) << settings.allKeys().join(',').toStdString();
    }
    for (const auto& state : states)
        registry->setItemEnabled(state.first, state.second);
}

TEST_F(AutofocusSettings, FormsCarryTheirNamesTextsAndSizes)
{
    CxAutofocusSettings widget(&controller, nullptr, {});
    EXPECT_EQ(widget.objectName(), "CxAutofocusSettings");
    // The designed size, before the widget has ever been shown.
    EXPECT_EQ(widget.size(), QSize(479, 375));
    EXPECT_EQ(widget.windowTitle(), "Form");
    EXPECT_EQ(widget.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"label", "Algorithm"},
        {"label_5", "Description"},
        {"label_6", "Focus function"},
        {"label_7", "Description"},
    };
    for (const auto& label : labels)
        EXPECT_EQ(Child<QLabel>(&widget, label.first)->text(), label.second);
    EXPECT_EQ(Child<QComboBox>(&widget, "cbAlgorithm")->minimumWidth(), 150);
    for (const char* name : {"editAlgorithmDesc", "editFunctionDesc"}) {
        auto* edit = Child<QTextEdit>(&widget, name);
        EXPECT_EQ(edit->minimumWidth(), 230) << name;
        EXPECT_EQ(edit->sizePolicy().verticalPolicy(), QSizePolicy::Expanding) << name;
    }
    for (const char* name : {"panelAlgorithmSettings", "panelFunctionSettings"}) {
        auto* panel = Child<QWidget>(&widget, name);
        EXPECT_EQ(panel->sizePolicy().verticalPolicy(), QSizePolicy::Expanding) << name;
        // Zero margins let a settings widget fill its panel.
        EXPECT_EQ(panel->layout()->contentsMargins(), QMargins()) << name;
    }
    for (const char* name :
         {"line", "line_2", "gridLayout", "formLayout", "formLayout_2", "verticalLayout",
          "verticalLayout_2", "verticalLayout_3", "verticalLayout_4"})
        EXPECT_TRUE(widget.findChild<QObject*>(QLatin1String(name))) << name;

    // The allowed list is passed on to the inner settings widget, which then lists only B.
    CxAutofocusSettingsDlg dialog(&controller, nullptr, {"aftest::AlgoB"});
    EXPECT_EQ(dialog.objectName(), "CxAutofocusSettingsDlg");
    EXPECT_EQ(dialog.size(), QSize(400, 300));
    EXPECT_EQ(dialog.windowTitle(), "Autofocus Settings");
    EXPECT_TRUE(dialog.isModal());
    // Neither a close button nor a help button appears in the title bar.
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    auto* buttons = Child<QDialogButtonBox>(&dialog, "buttonBox");
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The settings widget, made with the same arguments, above the buttons.
    auto* settings = Child<CxAutofocusSettings>(&dialog, "CxAutofocusSettings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->parent(), &dialog);
    EXPECT_EQ(EntryTexts(Child<QComboBox>(settings, "cbAlgorithm")), QStringList{"Algo B"});
    EXPECT_EQ(EntryObject<aftest::TestAlgorithm>(Child<QComboBox>(settings, "cbAlgorithm"), 0)
                  ->controller,
              &controller);
    QLayout* layout = dialog.layout();
    ASSERT_TRUE(layout);
    // The settings widget comes first in the dialog's layout and the buttons second.
    EXPECT_EQ(layout->indexOf(settings), 0);
    EXPECT_EQ(layout->indexOf(buttons), 1);
}

// The dialog and the bare widget as a user sees them, on a real X server.
TEST_F(AutofocusSettings, ScreenDialogAndWidgetShowEveryPart)
{
    // An optional output folder; when empty, no screenshot is saved.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    {
        CxAutofocusSettingsDlg dialog(&controller, nullptr, {});
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::processEvents();
        // The form's size, grown only where the contents need more.
        const QSize least = dialog.minimumSizeHint();
        // Each dimension keeps 400 or 300 unless the minimum size hint is larger there; a hint of
        // 420x280 gives 420x300.
        EXPECT_EQ(dialog.size(), QSize(400, 300).expandedTo(least));
        const QImage image = dialog.grab().toImage();
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("autofocussettingsdlg.png")));
        // Nothing is clipped: every part lies inside the dialog.
        for (const char* name : {"cbAlgorithm", "cbFunction", "editAlgorithmDesc",
                                 "editFunctionDesc", "spinA", "buttonBox", "label_6"}) {
            auto* part = Child<QWidget>(&dialog, name);
            ASSERT_TRUE(part);
            EXPECT_TRUE(part->isVisible()) << name;
            // The part's rectangle in dialog coordinates, tested for containment in the dialog.
            const QRect box(part->mapTo(&dialog, QPoint(0, 0)), part->size());
            EXPECT_TRUE(dialog.rect().contains(box)) << name;
            EXPECT_GE(part->width(), part->minimumSizeHint().width()) << name;
        }
        // The description boxes show their base colour over most of their area.
        auto* edit = Child<QTextEdit>(&dialog, "editAlgorithmDesc");
        const QColor base = edit->viewport()->palette().color(QPalette::Base);
        const QRect box(edit->viewport()->mapTo(&dialog, QPoint(0, 0)), edit->viewport()->size());
        // The grab is in device pixels, so logical coordinates are scaled by the integer ratio r.
        const int r = int(image.devicePixelRatio());
        int count = 0;
        for (int y = box.top() * r; y <= box.bottom() * r; ++y)
            for (int x = box.left() * r; x <= box.right() * r; ++x)
                count += image.pixelColor(x, y).rgb() == base.rgb();
        // Over half the viewport's device pixels must be the base colour; a 200x100 viewport at r
        // = 2 needs more than 40000.
        EXPECT_GT(count, box.width() * box.height() * r * r / 2);
    }
    {
        CxAutofocusSettings widget(&controller, nullptr, {});
        // Choosing B before showing makes B's spin box the one checked below.
        Child<QComboBox>(&widget, "cbAlgorithm")->setCurrentIndex(1);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        QApplication::processEvents();
        EXPECT_EQ(widget.size(), QSize(479, 375).expandedTo(widget.minimumSizeHint()));
        const QImage image = widget.grab().toImage();
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("autofocussettings.png")));
        EXPECT_TRUE(Child<QSpinBox>(&widget, "spinB")->isVisible());
    }
}

} // namespace

#include "test_autofocussettings.moc"
