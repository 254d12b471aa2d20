/*
 * Builds the timelapse form. At construction, each timing and action class the registry lists and
 * can instantiate lends a settings widget and an unconfigured prototype, and these become entries.
 * The enumerator's data sources fill the source combo. Combo items carry their prototype or source
 * as a number, so the current choice leads back to its entry by pointer. createTimelapse asks the
 * chosen widgets for configured objects and joins them with the source's pipe and branch item;
 * setup goes the other way, matching an existing timelapse's parts by class name, and Load and
 * Save pass through an XML file.
 */
#include "zvgui/viewer/dialogs/timelapsesettings.h"

#include "ui_timelapsesettings.h"

#include "zvgui/viewer/dialogs/timelapseactionsettings.h"
#include "zvgui/viewer/dialogs/timelapsedatasourceenumerator.h"
#include "zvgui/viewer/dialogs/timelapsetimingsettings.h"

#include "zvcore/core/log/log.h"
#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/timelapse/timelapse.h"
#include "zvcore/pipeline/timelapse/timelapseaction.h"
#include "zvcore/pipeline/timelapse/timelapsetiming.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include <cstring>
#include <memory>

namespace zv {

namespace {

// Key under which QSettings keeps the folder of the last loaded or saved timelapse file.
const char kTimelapseDirKey[] = "timelapseDir";

// Combo items carry their object as a number.
QVariant PointerData(const void* pointer)
{
    // Widened to quint64 so that findData, as in setup, matches an item when given the same
    // pointer again.
    return QVariant::fromValue(quint64(quintptr(pointer)));
}

template <class T> T* PointerOf(const QVariant& data)
{
    // An item without data, or no current item at all (index -1), gives null, which every caller
    // checks before use.
    return data.isValid() ? reinterpret_cast<T*>(quintptr(data.value<quint64>())) : nullptr;
}

bool SameClass(const QObject* a, const QObject* b)
{
    // Classes count as the same when their meta-object class names are equal, so prototypes and
    // loaded objects are matched by name, not by pointer.
    return std::strcmp(a->metaObject()->className(), b->metaObject()->className()) == 0;
}

// Appends (prototype, settings) unless a prototype of the same class is there; a refused
// prototype is deleted and the refusal logged.
template <class Entry, class Prototype, class Settings>
bool AppendEntry(QList<Entry>& entries, Prototype* prototype, Settings* settings)
{
    for (const Entry& entry : qAsConst(entries)) {
        if (SameClass(entry.prototype, prototype)) {
            LogError(QStringLiteral("The '%1' was already added.")
                         .arg(QString::fromLatin1(settings->metaObject()->className())));
            // Only the prototype goes; the settings widget stays with the caller, which hands it
            // to keepRefused.
            delete prototype;
            return false;
        }
    }
    entries.append({prototype, settings});
    return true;
}

// A timing's shown name: its object name when it gives one, else its class.
QString TimingTitle(const IxTimelapseTiming* timing)
{
    return timing->objectName().isEmpty() ? QString::fromLatin1(timing->metaObject()->className())
                                          : timing->objectName();
}

QString TimelapseDir()
{
    // Falls back to the user's documents folder until a file has been chosen once.
    return QSettings()
        .value(QLatin1String(kTimelapseDirKey),
               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .toString();
}

void SetTimelapseDir(const QString& file)
{
    // Stores the file's folder, not the file: for example, /home/u/runs/a.xml stores /home/u/runs.
    QSettings().setValue(QLatin1String(kTimelapseDirKey), QFileInfo(file).absolutePath());
}

// Puts the entry's widget into the area; the one shown before is taken out, not deleted.
void ShowInArea(QScrollArea* area, QWidget* settings)
{
    // Re-setting the same widget would take it out and put it back; returning early leaves it as
    // it is.
    if (area->widget() == settings)
        return;
    // takeWidget hands the widget back without deleting it, so it stays in its entry for a later
    // selection or for the destructor.
    if (QWidget* previous = area->takeWidget())
        previous->hide();
    if (settings) {
        // setWidget does not show a widget added to an area that is already visible, hence the
        // explicit show().
        area->setWidget(settings);
        settings->show();
    }
}

} // namespace

CxTimelapseSettings::CxTimelapseSettings(IxTimelapseDataSourceEnumerator* enumerator,
                                         QWidget* parent)
    : QWidget(parent), ui(new Ui::CxTimelapseSettings), m_enumerator(enumerator)
{
    // Order matters: the entries must exist before createUi fills the timing and action combos
    // from them, and the tab updates need the combos filled.
    ui->setupUi(this);
    addDefaultTimingsAndSettings();
    // Descriptions start empty and stay so while no prototype is selected, since the tab updates
    // return early then.
    ui->lbTimingDescription->clear();
    ui->lbActionDescription->clear();
    createUi();
    updateTabTiming();
    updateTabAction();
}

CxTimelapseSettings::~CxTimelapseSettings()
{
    // The shown widgets are children of the areas; the others have no parent.
    ui->areaTimingSettings->takeWidget();
    // Each shown widget is released by its area before the loops below delete it.
    ui->areaActionSettings->takeWidget();
    for (const SxTimingEntry& entry : qAsConst(m_timings)) {
        // Settings before prototype; refused widgets are not in the lists and go with the form as
        // its children.
        delete entry.settings;
        delete entry.prototype;
    }
    for (const SxActionEntry& entry : qAsConst(m_actions)) {
        delete entry.settings;
        delete entry.prototype;
    }
    delete ui;
}

void CxTimelapseSettings::addDefaultTimingsAndSettings()
{
    CxRtti* registry = CxRtti::instance();
    const QStringList timings =
        registry->classesForInterface(QStringLiteral("IxTimelapseTiming"), true);
    for (const QString& name : timings) {
        // Objects of another kind are deleted by the registry.
        IxTimelapseTiming* timing = registry->createInstance<IxTimelapseTiming>(name);
        // A name the registry cannot instantiate is skipped.
        if (!timing)
            continue;
        QWidget* widget = timing->createSettingsWidget(nullptr);
        // The instance was needed only for its settings widget.
        delete timing;
        // A widget of another type is deleted, and the resulting null passed on is ignored by
        // addTimingSettings.
        auto* settings = qobject_cast<IxTimelapseTimingSettings*>(widget);
        if (!settings)
            delete widget;
        addTimingSettings(settings);
    }
    const QStringList actions =
        registry->classesForInterface(QStringLiteral("IxTimelapseAction"), true);
    for (const QString& name : actions) {
        // Same steps as for timings: the instance is made for its widget only, and widgets of the
        // wrong type are dropped.
        IxTimelapseAction* action = registry->createInstance<IxTimelapseAction>(name);
        if (!action)
            continue;
        QWidget* widget = action->createSettingsWidget(nullptr);
        delete action;
        auto* settings = qobject_cast<IxTimelapseActionSettings*>(widget);
        if (!settings)
            delete widget;
        addActionSettings(settings);
    }
}

void CxTimelapseSettings::keepRefused(QWidget* settings)
{
    // Handed over to the form, so it goes with the form, never shown.
    settings->setParent(this);
    settings->hide();
}

void CxTimelapseSettings::addTimingSettings(IxTimelapseTimingSettings* settings)
{
    if (!settings)
        return;
    // An unconfigured timing, kept as the entry's prototype: it supplies the class for the
    // duplicate check, the combo title and the description.
    IxTimelapseTiming* prototype = settings->createTiming(false);
    // A widget that yields no prototype is kept in the same way as a refused duplicate.
    if (!prototype || !AppendEntry(m_timings, prototype, settings))
        keepRefused(settings);
}

void CxTimelapseSettings::addActionSettings(IxTimelapseActionSettings* settings)
{
    if (!settings)
        return;
    IxTimelapseAction* prototype = settings->createAction(false);
    if (!prototype || !AppendEntry(m_actions, prototype, settings))
        keepRefused(settings);
}

void CxTimelapseSettings::createUi()
{
    // Without an enumerator the list is empty; the warning is then shown and none of the combos is
    // filled or connected.
    m_dataSources = m_enumerator ? m_enumerator->dataSources() : QList<IxDataSource*>();
    if (m_dataSources.isEmpty()) {
        QMessageBox::warning(this, tr("Error"), tr("No data source for timelapse."),
                             QMessageBox::Ok);
        return;
    }
    ui->cbSource->clear();
    for (IxDataSource* source : qAsConst(m_dataSources))
        ui->cbSource->addItem(source->name(), PointerData(source));
    ui->cbSource->setCurrentIndex(0);

    // Item data 0 and 1 are the start modes written into SxTimelapseParams::startMode;
    // updateTabTiming, createTimelapse and setup test for 1.
    ui->cbStartType->addItem(tr("Immediate"), 0);
    ui->cbStartType->addItem(tr("Schedule"), 1);
    ui->cbStartType->setCurrentIndex(0);
    // Signals are connected after the first items are set, and the tabs are updated explicitly at
    // the end instead.
    connect(ui->cbStartType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CxTimelapseSettings::onCbStartTypeCurrentIndexChanged);
    // A scheduled start cannot be set before the moment the form was built.
    ui->dtStartAt->setMinimumDateTime(QDateTime::currentDateTime());

    for (const SxTimingEntry& entry : qAsConst(m_timings))
        ui->cbTiming->addItem(TimingTitle(entry.prototype), PointerData(entry.prototype));
    ui->cbTiming->setCurrentIndex(0);
    connect(ui->cbTiming, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CxTimelapseSettings::onCbTimingCurrentIndexChanged);
    for (const SxActionEntry& entry : qAsConst(m_actions))
        ui->cbAction->addItem(entry.prototype->name(), PointerData(entry.prototype));
    ui->cbAction->setCurrentIndex(0);
    connect(ui->cbAction, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CxTimelapseSettings::onCbActionCurrentIndexChanged);

    updateTabTiming();
    updateTabAction();
    ui->tabWidget->setCurrentWidget(ui->tabTiming);
}

IxTimelapseTiming* CxTimelapseSettings::currentTimingPrototype() const
{
    return PointerOf<IxTimelapseTiming>(ui->cbTiming->currentData());
}

IxTimelapseAction* CxTimelapseSettings::currentActionPrototype() const
{
    return PointerOf<IxTimelapseAction>(ui->cbAction->currentData());
}

IxDataSource* CxTimelapseSettings::currentDataSource() const
{
    return PointerOf<IxDataSource>(ui->cbSource->currentData());
}

void CxTimelapseSettings::updateTabTiming()
{
    // The start-time editor is enabled only for Schedule; with no start types filled, the data is
    // invalid, toInt() gives 0, and the editor stays disabled.
    ui->dtStartAt->setEnabled(ui->cbStartType->currentData().toInt() == 1);
    IxTimelapseTiming* prototype = currentTimingPrototype();
    // With no timing selected, the description and the shown widget stay as they were.
    if (!prototype)
        return;
    ui->lbTimingDescription->setText(prototype->description());
    ShowInArea(ui->areaTimingSettings, currentTimingSettings());
}

void CxTimelapseSettings::updateTabAction()
{
    IxTimelapseAction* prototype = currentActionPrototype();
    if (!prototype)
        return;
    ui->lbActionDescription->setText(prototype->description());
    ShowInArea(ui->areaActionSettings, currentActionSettings());
}

int CxTimelapseSettings::timingIndex(IxTimelapseTiming* prototype) const
{
    // Compares pointers: a prototype is found only when it is the very object held in the entry.
    for (int i = 0; i < m_timings.size(); ++i)
        if (m_timings[i].prototype == prototype)
            return i;
    return -1;
}

int CxTimelapseSettings::actionIndex(IxTimelapseAction* prototype) const
{
    for (int i = 0; i < m_actions.size(); ++i)
        if (m_actions[i].prototype == prototype)
            return i;
    return -1;
}

IxTimelapseTimingSettings* CxTimelapseSettings::currentTimingSettings() const
{
    const int index = timingIndex(currentTimingPrototype());
    // A null or unknown prototype gives no settings widget.
    return index < 0 ? nullptr : m_timings[index].settings;
}

IxTimelapseActionSettings* CxTimelapseSettings::currentActionSettings() const
{
    const int index = actionIndex(currentActionPrototype());
    return index < 0 ? nullptr : m_actions[index].settings;
}

CxTimelapse* CxTimelapseSettings::createTimelapse() const
{
    // All choices and the branch item are checked before any object is created, so the early
    // return below has nothing to delete.
    IxTimelapseTimingSettings* timingSettings = currentTimingSettings();
    IxTimelapseActionSettings* actionSettings = currentActionSettings();
    IxDataSource* source = currentDataSource();
    CxPipe* pipe = source ? source->pipe() : nullptr;
    // The branch item comes from the enumerator for the source's pipe; no enumerator or no pipe
    // gives none.
    IxPipeItem* branchItem = pipe && m_enumerator ? m_enumerator->branchItem(pipe) : nullptr;
    if (!timingSettings || !actionSettings || !branchItem)
        return nullptr;

    // Configured objects, unlike the prototypes, carry the values entered in the settings widgets.
    IxTimelapseTiming* timing = timingSettings->createTiming(true);
    if (!timing)
        return nullptr;
    IxTimelapseAction* action = actionSettings->createAction(true);
    if (!action) {
        // The timing is not yet handed to a timelapse, so it is deleted here when the action
        // cannot be created.
        delete timing;
        return nullptr;
    }

    SxTimelapseParams params;
    params.startMode = ui->cbStartType->currentData().toInt();
    // An immediate start stores a null QDateTime; only Schedule takes the editor's time.
    params.startAt = params.startMode == 1 ? ui->dtStartAt->dateTime() : QDateTime();
    params.dataTriggered = ui->chkTriggered->isChecked();

    auto* timelapse = new CxTimelapse;
    timelapse->setParams(params);
    timelapse->setPipe(pipe);
    timelapse->setTimelapseTiming(timing);
    timelapse->setAction(action, branchItem);
    return timelapse;
}

bool CxTimelapseSettings::setup(const CxTimelapse* timelapse)
{
    if (!timelapse)
        return false;
    // A source is selected only when it is the very object listed in the combo; otherwise the
    // current source stays.
    if (IxDataSource* source = timelapse->dataSource()) {
        const int index = ui->cbSource->findData(PointerData(source));
        if (index >= 0)
            ui->cbSource->setCurrentIndex(index);
    }
    const SxTimelapseParams& params = timelapse->params();
    ui->chkTriggered->setChecked(params.dataTriggered);
    const int startIndex = ui->cbStartType->findData(params.startMode);
    if (startIndex >= 0)
        ui->cbStartType->setCurrentIndex(startIndex);
    // The stored time is applied only for a scheduled start, and the editor keeps its value
    // otherwise.
    if (params.startMode == 1)
        ui->dtStartAt->setDateTime(params.startAt);

    if (IxTimelapseTiming* timing = timelapse->timelapseTiming()) {
        // The first entry of the loaded timing's class is selected and its widget is set up from
        // it; an unknown class leaves the selection as it was.
        for (int i = 0; i < m_timings.size(); ++i) {
            if (!SameClass(m_timings[i].prototype, timing))
                continue;
            // Changing the index fires the slot, which updates the tab; the updates at the end
            // cover an index that did not change.
            ui->cbTiming->setCurrentIndex(
                ui->cbTiming->findData(PointerData(m_timings[i].prototype)));
            // A failed setup is only logged, and the method still returns true.
            if (!m_timings[i].settings->setup(timing))
                LogError(tr("Failed setup the timing."));
            break;
        }
    }
    if (IxTimelapseAction* action = timelapse->action()) {
        for (int i = 0; i < m_actions.size(); ++i) {
            if (!SameClass(m_actions[i].prototype, action))
                continue;
            ui->cbAction->setCurrentIndex(
                ui->cbAction->findData(PointerData(m_actions[i].prototype)));
            if (!m_actions[i].settings->setup(action))
                LogError(tr("Failed setup the action."));
            break;
        }
    }
    updateTabTiming();
    updateTabAction();
    return true;
}

void CxTimelapseSettings::onCbStartTypeCurrentIndexChanged(int) { updateTabTiming(); }

void CxTimelapseSettings::onCbTimingCurrentIndexChanged(int) { updateTabTiming(); }

void CxTimelapseSettings::onCbActionCurrentIndexChanged(int) { updateTabAction(); }

void CxTimelapseSettings::on_btLoad_clicked()
{
    // Starts in the remembered folder and uses Qt's own dialog rather than the platform's.
    const QString file = QFileDialog::getOpenFileName(this, tr("Load Timelapse"), TimelapseDir(),
                                                      tr("XML file (*.xml)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (file.isEmpty())
        return;
    SetTimelapseDir(file);
    // A temporary timelapse: setup copies its values into the form's widgets, and it is destroyed
    // on return.
    CxTimelapse timelapse;
    // setup fails only for null, so here the warning follows from a failed load.
    if (!timelapse.loadFromFile(file) || !setup(&timelapse))
        QMessageBox::warning(
            this, tr("Error"),
            tr("Failed to load the timelapse from file. See the application log."));
}

void CxTimelapseSettings::on_btSave_clicked()
{
    QString file = QFileDialog::getSaveFileName(this, tr("Save Timelapse"), TimelapseDir(),
                                                tr("XML file (*.xml)"), nullptr,
                                                QFileDialog::DontUseNativeDialog);
    if (file.isEmpty())
        return;
    // Adds the extension when the name lacks it: for example, run becomes run.xml, while run.XML
    // is kept; only the ending xml is checked.
    if (!file.endsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        file += QLatin1String(".xml");
    // The folder is remembered even if saving fails below.
    SetTimelapseDir(file);
    // The built timelapse is needed only for writing and is deleted on return; a null one, from
    // incomplete choices, gives the warning.
    std::unique_ptr<CxTimelapse> timelapse(createTimelapse());
    if (!timelapse || !timelapse->saveToFile(file))
        QMessageBox::warning(this, tr("Error"),
                             tr("Failed to save the timelapse to file. See the application log."));
}

} // namespace zv
