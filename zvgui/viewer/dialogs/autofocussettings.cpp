/*
 * Fills two combo boxes with one instance per registered focus-algorithm and focus-function class,
 * and each entry carries its instance's address as item data. Instances are parented to their
 * combo box. For the current entry the widget shows the description and a settings widget, which
 * is asked for once per instance and then kept. loadSettings reads the chosen class names and lets
 * every instance read its own settings, and saveSettings writes them back the same way. The static
 * getters build fresh instances of the saved classes instead of reusing the combo entries.
 */
#include "zvgui/viewer/dialogs/autofocussettings.h"

#include "ui_autofocussettings.h"

#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/pipeline/autofocus/focusalgorithm.h"
#include "zvcore/pipeline/autofocus/focusfunction.h"

#include <QComboBox>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariant>

namespace zv {

namespace {

const QString kAlgorithmInterface = QStringLiteral("IxFocusAlgorithm");
const QString kFunctionInterface = QStringLiteral("IxFocusFunction");
const QString kAlgorithmKey = QStringLiteral("algorithm");
const QString kFunctionKey = QStringLiteral("function");

// The instance an entry carries as its address.
template <class T> T* EntryObject(const QComboBox* combo, int index)
{
    // An index out of range, including -1 from an empty combo box, gives null.
    if (index < 0 || index >= combo->count())
        return nullptr;
    // The address round-trips through quint64 as AddRegistered stored it. An entry without item
    // data converts to 0 and so to null.
    return reinterpret_cast<T*>(quintptr(combo->itemData(index).toULongLong()));
}

// One entry per enabled registered class of the interface that makes an instance of T;
// objects of another type are deleted by the registry's typed factory.
template <class T, class Prepare>
void AddRegistered(QComboBox* combo, const QString& interfaceName, const QList<QString>& allowed,
                   Prepare prepare)
{
    CxRtti* registry = CxRtti::instance();
    for (const QString& className : registry->classesForInterface(interfaceName, true)) {
        // An empty allowed list admits every class.
        if (!allowed.isEmpty() && !allowed.contains(className))
            continue;
        T* object = registry->createInstance<T>(className);
        // A class that cannot be made is skipped, not listed.
        if (object == nullptr)
            continue;
        // The combo box becomes the QObject parent, so the instance lives as long as the combo
        // box.
        object->setParent(combo);
        // prepare runs before addItem, so an algorithm has its controller before its entry exists.
        prepare(object);
        combo->addItem(object->name(), QVariant::fromValue(quint64(quintptr(object))));
    }
}

// Shows the description and the settings widget of the current entry. Settings widgets are
// asked for once per instance and kept, so switching back shows the edits made before.
template <class T>
void ShowCurrent(const QComboBox* combo, QTextEdit* description, QWidget* panel,
                 QMap<T*, QWidget*>& widgets, QWidget*& shown, QWidget* owner)
{
    T* object = EntryObject<T>(combo, combo->currentIndex());
    if (object == nullptr)
        return;
    description->setText(object->description());
    QWidget* widget = widgets.value(object, nullptr);
    // A null from settingsWidget is not cached, so the instance is asked again the next time it
    // becomes current.
    if (widget == nullptr && object->hasSettingsWidget()) {
        widget = object->settingsWidget();
        if (widget != nullptr) {
            widgets.insert(object, widget);
            // Parenting to the owner rather than the panel keeps the widget alive after it is
            // taken out of the panel's layout.
            widget->setParent(owner);
        }
    }
    // When the widget is already shown, or both are null, there is nothing to swap.
    if (widget == shown)
        return;
    if (shown != nullptr) {
        // Taking a widget out of the layout does not hide it, so hide follows to keep it out of
        // the panel.
        panel->layout()->removeWidget(shown);
        shown->hide();
        shown = nullptr;
    }
    if (widget != nullptr) {
        panel->layout()->addWidget(widget);
        widget->show();
        shown = widget;
    }
}

// Every entry loads its settings; the last entry of the chosen class becomes current, the
// first when there is none.
template <class T> void LoadEntries(QComboBox* combo, QSettings* settings, const QString& chosen)
{
    // Index 0 is the default, so an empty or unknown class name selects the first entry.
    int index = 0;
    for (int i = 0; i < combo->count(); ++i) {
        T* object = EntryObject<T>(combo, i);
        if (object == nullptr)
            continue;
        object->loadSettings(settings);
        // When several entries share the chosen class, the later match overwrites index, so the
        // last one wins.
        if (QLatin1String(object->metaObject()->className()) == chosen)
            index = i;
    }
    combo->setCurrentIndex(index);
}

template <class T> void SaveEntries(const QComboBox* combo, QSettings* settings)
{
    for (int i = 0; i < combo->count(); ++i)
        if (T* object = EntryObject<T>(combo, i))
            object->saveSettings(settings);
}

// The classes keep their settings outside the choice's group, so the group is closed before
// the new instance reads them, as when a settings widget loads them.
template <class T> T* CreateSaved(const QString& key)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(CxAutofocusSettings::staticMetaObject.className()));
    const QString className = settings.value(key).toString();
    settings.endGroup();
    if (className.isEmpty())
        return nullptr;
    T* object = CxRtti::instance()->createInstance<T>(className);
    if (object != nullptr)
        object->loadSettings(&settings);
    return object;
}

void GivePanelLayout(QWidget* panel)
{
    // Constructing the layout with panel as parent installs it as panel's layout, which
    // ShowCurrent reaches through panel->layout().
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
}

} // namespace

CxAutofocusSettings::CxAutofocusSettings(IxFocusController* controller, QWidget* parent,
                                         const QList<QString>& allowedAlgorithms)
    : QWidget(parent), ui(new Ui::CxAutofocusSettings), m_controller(controller)
{
    ui->setupUi(this);
    GivePanelLayout(ui->panelAlgorithmSettings);
    GivePanelLayout(ui->panelFunctionSettings);

    // Every algorithm receives the controller before it becomes an entry.
    AddRegistered<IxFocusAlgorithm>(
        ui->cbAlgorithm, kAlgorithmInterface, allowedAlgorithms,
        [this](IxFocusAlgorithm* algorithm) { algorithm->setController(m_controller); });
    // Functions have no allow list and need no preparation.
    AddRegistered<IxFocusFunction>(ui->cbFunction, kFunctionInterface, {}, [](IxFocusFunction*) {});

    QSettings settings;
    // Loading before the signals are connected keeps setCurrentIndex in LoadEntries from reaching
    // the slots during construction. The two update calls below then show the loaded entries once.
    loadSettings(&settings);

    connect(ui->cbAlgorithm, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CxAutofocusSettings::onCbAlgorithmCurrentIndexChanged);
    connect(ui->cbFunction, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CxAutofocusSettings::onCbFunctionCurrentIndexChanged);

    updateFocusFunc();
    updateAlgorithm();
}

CxAutofocusSettings::~CxAutofocusSettings() { delete ui; }

void CxAutofocusSettings::loadSettings(QSettings* settings)
{
    if (settings == nullptr)
        return;
    // The group name equals the one CreateSaved opens through staticMetaObject, as long as this
    // object is exactly a CxAutofocusSettings.
    settings->beginGroup(QLatin1String(metaObject()->className()));
    const QString algorithm = settings->value(kAlgorithmKey).toString();
    const QString function = settings->value(kFunctionKey).toString();
    // The group is closed before the instances load, because they read their settings outside it.
    settings->endGroup();
    LoadEntries<IxFocusAlgorithm>(ui->cbAlgorithm, settings, algorithm);
    LoadEntries<IxFocusFunction>(ui->cbFunction, settings, function);
}

void CxAutofocusSettings::saveSettings(QSettings* settings)
{
    if (settings == nullptr)
        return;
    settings->beginGroup(QLatin1String(metaObject()->className()));
    // With no current entry the key is left untouched, so the previously saved choice stays.
    if (IxFocusAlgorithm* algorithm = currentAlgorithm())
        settings->setValue(kAlgorithmKey, QLatin1String(algorithm->metaObject()->className()));
    if (IxFocusFunction* function = currentFunction())
        settings->setValue(kFunctionKey, QLatin1String(function->metaObject()->className()));
    settings->endGroup();
    // Every entry saves its settings, not only the current one.
    SaveEntries<IxFocusAlgorithm>(ui->cbAlgorithm, settings);
    SaveEntries<IxFocusFunction>(ui->cbFunction, settings);
}

IxFocusAlgorithm* CxAutofocusSettings::getAlgorithm()
{
    // Reads the stored choice, so edits not yet saved through saveSettings are not seen.
    return CreateSaved<IxFocusAlgorithm>(kAlgorithmKey);
}

IxFocusFunction* CxAutofocusSettings::getFunction()
{
    return CreateSaved<IxFocusFunction>(kFunctionKey);
}

// The index is ignored; updateAlgorithm reads the combo's current index itself.
void CxAutofocusSettings::onCbAlgorithmCurrentIndexChanged(int) { updateAlgorithm(); }

void CxAutofocusSettings::onCbFunctionCurrentIndexChanged(int) { updateFocusFunc(); }

IxFocusAlgorithm* CxAutofocusSettings::currentAlgorithm() const
{
    return EntryObject<IxFocusAlgorithm>(ui->cbAlgorithm, ui->cbAlgorithm->currentIndex());
}

IxFocusFunction* CxAutofocusSettings::currentFunction() const
{
    return EntryObject<IxFocusFunction>(ui->cbFunction, ui->cbFunction->currentIndex());
}

void CxAutofocusSettings::updateAlgorithm()
{
    ShowCurrent(ui->cbAlgorithm, ui->editAlgorithmDesc, ui->panelAlgorithmSettings,
                m_algorithmWidgets, m_shownAlgorithmWidget, this);
}

void CxAutofocusSettings::updateFocusFunc()
{
    ShowCurrent(ui->cbFunction, ui->editFunctionDesc, ui->panelFunctionSettings, m_functionWidgets,
                m_shownFunctionWidget, this);
}

} // namespace zv
