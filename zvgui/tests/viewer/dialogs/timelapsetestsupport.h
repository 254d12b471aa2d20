/*
 * Supplies timing and action test classes that register in the runtime type registry, their
 * one-number settings widgets, an enumerator of two generated sources and a driver for modal
 * windows. Each test class also derives from Counted, which raises a per-kind counter in Live when
 * it is built and lowers it when it is destroyed, so a test reads Live("timing") and its siblings
 * to see how many instances are still alive. Knobs is one process-wide set of switches: settings
 * widgets read it when they create or take a part, and running parts report its numbers as
 * progress. Its values persist until a test changes them. OfferOnly registers every class on its
 * first call and, on each call, enables only the named ones.
 */
#pragma once
// Timings, actions and their settings widgets for the timelapse form tests, registered in the
// type registry; sources are generated frames in small pipes. Every test object counts the
// live instances of its kind, so a test sees what the form keeps and what it lets go.
#include "zvgui/viewer/dialogs/timelapseactionsettings.h"
#include "zvgui/viewer/dialogs/timelapsedatasourceenumerator.h"
#include "zvgui/viewer/dialogs/timelapsetimingsettings.h"

#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/pipeline/timelapse/timelapse.h"
#include "zvcore/pipeline/timelapse/timelapseaction.h"
#include "zvcore/pipeline/timelapse/timelapsetiming.h"
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include <QApplication>
#include <QDomElement>
#include <QMap>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <type_traits>

namespace tltest {

// Live instances per kind.
inline int& Live(const char* kind)
{
    // The function-local map is shared by every kind. operator[] inserts a zero entry on first
    // use, so a kind never seen reads 0 and the returned reference can be raised or lowered in
    // place.
    static QMap<QByteArray, int> counts;
    return counts[QByteArray(kind)];
}

// The template argument is the address of a char array, so each kind constant gives its own
// instantiation, while the array's text keys the counter. Copying is deleted because an implicit
// copy constructor would skip the increment while the destructor still decrements.
template <const char* Kind> struct Counted {
    Counted() { ++Live(Kind); }
    ~Counted() { --Live(Kind); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

// StrangeWidget and Stranger both use kStranger, so a single counter covers instances of either
// class.
inline constexpr char kTiming[] = "timing";
inline constexpr char kAction[] = "action";
inline constexpr char kSettings[] = "settings";
inline constexpr char kStranger[] = "stranger";

// What the settings widgets and the running parts do, set by each test.
struct Knobs {
    // When set, a settings widget asked for a configured part returns null instead: timingNull for
    // timing widgets, actionNull for action widgets.
    bool timingNull = false;
    bool actionNull = false;
    // When false, setup on any settings widget returns false and leaves the spin box untouched.
    bool setupResult = true;
    // Copied field by field into every TestTiming's progress report; unit and partial below are
    // what every TestAction reports.
    zv::SxTimelapseProgress progress;
    double unit = 0;
    double partial = 0;

    // A single static instance, so a change made by one test is still seen by the next unless that
    // test resets it.
    static Knobs& get()
    {
        static Knobs knobs;
        return knobs;
    }
};

// Start and stop always succeed. Its only saved state is interval, which round-trips through an
// "interval" attribute.
class TestTiming : public zv::IxTimelapseTiming, Counted<kTiming>
{
    Q_OBJECT
public:
    int interval = 0;

    bool start(QString*) override { return true; }
    bool stop() override { return true; }
    void progress(zv::SxTimelapseProgress& progress) override
    {
        // Only the six integer fields are copied; any other field of the caller's progress keeps
        // the value it had.
        const zv::SxTimelapseProgress& shown = Knobs::get().progress;
        progress.int0 = shown.int0;
        progress.int1 = shown.int1;
        progress.int2 = shown.int2;
        progress.int3 = shown.int3;
        progress.int4 = shown.int4;
        progress.int5 = shown.int5;
    }
    bool saveToDom(QDomDocument&, QDomElement& element) override
    {
        element.setAttribute(QStringLiteral("interval"), interval);
        return true;
    }
    bool loadFromDom(QDomElement& element) override
    {
        // An absent or non-numeric attribute reads as 0, because QString::toInt returns 0 when it
        // fails.
        interval = element.attribute(QStringLiteral("interval")).toInt();
        return true;
    }
    int expectedCount() override { return 1; }
};

class TestAction : public zv::IxTimelapseAction, Counted<kAction>
{
    Q_OBJECT
public:
    ~TestAction() override { finishThread(); }

    int target = 0;

    bool isBusy() const override { return false; }
    bool wantsMetadataCapture() const override { return false; }
    // Both numbers come from Knobs, so a test sets the action progress that the form displays.
    void progress(double& unit, double& partial) const override
    {
        unit = Knobs::get().unit;
        partial = Knobs::get().partial;
    }
    bool saveToDom(QDomDocument&, QDomElement& element) override
    {
        element.setAttribute(QStringLiteral("target"), target);
        return true;
    }
    bool loadFromDom(QDomElement& element) override
    {
        // As with interval, a missing attribute yields 0.
        target = element.attribute(QStringLiteral("target")).toInt();
        return true;
    }
    bool checkResources(int, QString&) override { return true; }
    bool isStorageSufficient() const override { return true; }
    bool startAction() override { return true; }

protected:
    bool consumeData(zv::IxData*) override { return false; }
};

// A settings widget with one number, which configures what it creates: a timing's interval or
// an action's target.
template <class Base, class Made, class Part> class NumberSettings : public Base, Counted<kSettings>
{
public:
    // The spin box is named "number" so tests can find it with findChild. Because the layout is
    // parented to this widget, the layout and the spin box are owned by the settings widget.
    NumberSettings() : number(new QSpinBox)
    {
        number->setObjectName(QStringLiteral("number"));
        number->setRange(0, 1000);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(number);
    }

    QSpinBox* number;

protected:
    // The knob is chosen by Base: a timing settings base reads timingNull, and any other base
    // reads actionNull. Only configured requests can be refused. An unconfigured request always
    // returns a fresh part whose value is 0. For example, with the spin box at 7,
    // createTiming(true) on TimingASettings returns a TimingA with interval 7.
    Made* make(bool configured)
    {
        const bool refuse = std::is_same<Base, zv::IxTimelapseTimingSettings>::value
                                ? Knobs::get().timingNull
                                : Knobs::get().actionNull;
        if (configured && refuse)
            return nullptr;
        auto* made = new Made;
        if (configured)
            made->value() = number->value();
        return made;
    }
    // Copies the part's value into the spin box, so a later configured creation reproduces it. The
    // part is cast to Made without any check.
    bool take(Part* part)
    {
        if (!Knobs::get().setupResult)
            return false;
        number->setValue(static_cast<Made*>(part)->value());
        return true;
    }
};

class TimingA : public TestTiming
{
    Q_OBJECT
public:
    Q_INVOKABLE TimingA() { setObjectName(QStringLiteral("Timing A")); }
    // Exposes interval as a reference, so NumberSettings can read and write TimingA and ActionA
    // through the same value() call.
    int& value() { return interval; }
    QString description() const override { return QStringLiteral("Takes a frame now and then."); }
    // Defined below, once the settings classes are complete. The parent argument is ignored, and
    // the returned widget has no parent.
    QWidget* createSettingsWidget(QWidget* parent) override;
};

class TimingB : public TestTiming
{
    Q_OBJECT
public:
    Q_INVOKABLE TimingB() { setObjectName(QStringLiteral("Timing B")); }
    int& value() { return interval; }
    QString description() const override { return QStringLiteral("Takes frames in bursts."); }
    QWidget* createSettingsWidget(QWidget* parent) override;
};

// Its widget makes timings of A, so its entry comes second to A's and is refused.
class TimingTwin : public TestTiming
{
    Q_OBJECT
public:
    // No object name is set, unlike TimingA and TimingB.
    Q_INVOKABLE TimingTwin() = default;
    QString description() const override { return QString(); }
    QWidget* createSettingsWidget(QWidget* parent) override;
};

// Offers no settings widget.
class TimingBare : public TestTiming
{
    Q_OBJECT
public:
    Q_INVOKABLE TimingBare() = default;
    QString description() const override { return QString(); }
    // Returning null tells the form that this timing has no settings.
    QWidget* createSettingsWidget(QWidget*) override { return nullptr; }
};

// A widget of no settings kind.
class StrangeWidget : public QWidget, Counted<kStranger>
{
    Q_OBJECT
};

class TimingStrangeWidget : public TestTiming
{
    Q_OBJECT
public:
    Q_INVOKABLE TimingStrangeWidget() = default;
    QString description() const override { return QString(); }
    // The widget is a plain QWidget of neither settings interface, and it is counted under
    // kStranger.
    QWidget* createSettingsWidget(QWidget*) override { return new StrangeWidget; }
};

// Registered as a timing and as an action without being either.
class Stranger : public QObject, Counted<kStranger>
{
    Q_OBJECT
public:
    // Carries none of the timing or action interfaces, so anything built from its registry entries
    // is a bare QObject.
    Q_INVOKABLE Stranger() = default;
};

class TimingASettings
    : public NumberSettings<zv::IxTimelapseTimingSettings, TimingA, zv::IxTimelapseTiming>
{
    Q_OBJECT
public:
    // Both calls forward to the shared NumberSettings helpers.
    zv::IxTimelapseTiming* createTiming(bool configured) override { return make(configured); }
    bool setup(zv::IxTimelapseTiming* timing) override { return take(timing); }
};

class TimingBSettings
    : public NumberSettings<zv::IxTimelapseTimingSettings, TimingB, zv::IxTimelapseTiming>
{
    Q_OBJECT
public:
    zv::IxTimelapseTiming* createTiming(bool configured) override { return make(configured); }
    bool setup(zv::IxTimelapseTiming* timing) override { return take(timing); }
};

// Produces TimingA parts, just like TimingASettings, while it is reached through TimingTwin.
class TwinSettings
    : public NumberSettings<zv::IxTimelapseTimingSettings, TimingA, zv::IxTimelapseTiming>
{
    Q_OBJECT
public:
    zv::IxTimelapseTiming* createTiming(bool configured) override { return make(configured); }
    bool setup(zv::IxTimelapseTiming* timing) override { return take(timing); }
};

// Each call returns a new parentless settings widget, so the caller must give it a parent or
// delete it, and the settings counter shows whether it did.
inline QWidget* TimingA::createSettingsWidget(QWidget*) { return new TimingASettings; }
inline QWidget* TimingB::createSettingsWidget(QWidget*) { return new TimingBSettings; }
inline QWidget* TimingTwin::createSettingsWidget(QWidget*) { return new TwinSettings; }

class ActionA : public TestAction
{
    Q_OBJECT
public:
    // Actions are named through setName, whereas timings use setObjectName.
    Q_INVOKABLE ActionA() { setName(QStringLiteral("Action A")); }
    int& value() { return target; }
    QString description() const override { return QStringLiteral("Keeps the frame."); }
    QWidget* createSettingsWidget(QWidget* parent) override;
};

class ActionB : public TestAction
{
    Q_OBJECT
public:
    Q_INVOKABLE ActionB() { setName(QStringLiteral("Action B")); }
    int& value() { return target; }
    QString description() const override { return QStringLiteral("Sends the frame away."); }
    QWidget* createSettingsWidget(QWidget* parent) override;
};

class ActionASettings
    : public NumberSettings<zv::IxTimelapseActionSettings, ActionA, zv::IxTimelapseAction>
{
    Q_OBJECT
public:
    zv::IxTimelapseAction* createAction(bool configured) override { return make(configured); }
    bool setup(zv::IxTimelapseAction* action) override { return take(action); }
};

class ActionBSettings
    : public NumberSettings<zv::IxTimelapseActionSettings, ActionB, zv::IxTimelapseAction>
{
    Q_OBJECT
public:
    zv::IxTimelapseAction* createAction(bool configured) override { return make(configured); }
    bool setup(zv::IxTimelapseAction* action) override { return take(action); }
};

// Defined here for the same reason as the timing widgets above: the settings classes must be
// complete first.
inline QWidget* ActionA::createSettingsWidget(QWidget*) { return new ActionASettings; }
inline QWidget* ActionB::createSettingsWidget(QWidget*) { return new ActionBSettings; }

// Registers every test class once and enables only the named ones, so each test chooses what
// the registry offers.
inline void OfferOnly(const QStringList& classes)
{
    // The lambda runs once per process, so classes are registered only on the first call, and
    // later calls just switch items on or off. Stranger appears twice, once under each interface.
    static const QList<QPair<QString, zv::TxRttiItem>> items = [] {
        const QList<QPair<const QMetaObject*, QString>> all = {
            {&TimingA::staticMetaObject, QStringLiteral("IxTimelapseTiming")},
            {&TimingB::staticMetaObject, QStringLiteral("IxTimelapseTiming")},
            {&TimingTwin::staticMetaObject, QStringLiteral("IxTimelapseTiming")},
            {&TimingBare::staticMetaObject, QStringLiteral("IxTimelapseTiming")},
            {&TimingStrangeWidget::staticMetaObject, QStringLiteral("IxTimelapseTiming")},
            {&Stranger::staticMetaObject, QStringLiteral("IxTimelapseTiming")},
            {&ActionA::staticMetaObject, QStringLiteral("IxTimelapseAction")},
            {&ActionB::staticMetaObject, QStringLiteral("IxTimelapseAction")},
            {&Stranger::staticMetaObject, QStringLiteral("IxTimelapseAction")},
        };
        QList<QPair<QString, zv::TxRttiItem>> made;
        zv::CxRtti* registry = zv::CxRtti::instance();
        // For each entry, it pairs the class name with the registry item that this registration
        // produced.
        for (const auto& entry : all) {
            registry->registerClass(nullptr, *entry.first, entry.second);
            // The newest item of the interface is the one just added.
            made.append({QString::fromLatin1(entry.first->className()),
                         registry->itemsByInterface().value(entry.second).last()});
        }
        return made;
    }();
    // className() may carry the namespace. section("::", -1) keeps the last part, so
    // "tltest::TimingA" matches "TimingA". Every entry not named is disabled, which means
    // OfferOnly({}) turns off all nine.
    for (const auto& item : items)
        zv::CxRtti::instance()->setItemEnabled(
            item.second, classes.contains(item.first.section(QStringLiteral("::"), -1)));
}

// Sources of generated frames, each alone in a pipe with push feed; the source itself is the
// branch item unless refused.
struct Sources : zv::IxTimelapseDataSourceEnumerator {
    // Names the two sources, sets push feed on each pipe and inserts each source into its own
    // pipe.
    Sources()
    {
        cam1.setName(QStringLiteral("cam1"));
        cam2.setName(QStringLiteral("cam2"));
        for (auto pair : {std::make_pair(&pipe1, &cam1), std::make_pair(&pipe2, &cam2)}) {
            pair.first->setDataFeed(zv::CxPipe::ePush);
            pair.first->insertAfter(pair.second, nullptr);
        }
    }
    QList<zv::IxDataSource*> dataSources() override
    {
        // With offered cleared, the enumerator reports no sources at all.
        return offered ? QList<zv::IxDataSource*>{&cam1, &cam2} : QList<zv::IxDataSource*>{};
    }
    zv::IxPipeItem* branchItem(zv::CxPipe* pipe) override
    {
        // The pipe is recorded even when the branch is refused, so a test can see what was asked.
        askedFor = pipe;
        if (refuseBranch)
            return nullptr;
        // pipe1 maps to cam1, and any other pipe maps to cam2.
        return pipe == &pipe1 ? static_cast<zv::IxPipeItem*>(&cam1) : &cam2;
    }

    zvtest::TestSource cam1;
    zvtest::TestSource cam2;
    // Declared after the sources, so the pipes are destroyed before the sources they contain.
    zv::CxPipe pipe1{nullptr};
    zv::CxPipe pipe2{nullptr};
    bool offered = true;
    bool refuseBranch = false;
    zv::CxPipe* askedFor = nullptr;
};

// Hands each new modal window to the handler from a zero-delay timer, while it lives.
class ModalDriver
{
public:
    // A zero-interval timer fires whenever the event loop is idle. The timer is a member, so the
    // lambda that captures this stops when the driver is destroyed.
    explicit ModalDriver(std::function<void(QWidget*)> handler) : m_handler(std::move(handler))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Each modal widget reaches the handler once. m_last is a QPointer, so after the
            // previous modal is destroyed it reads null, and a new modal is handed on even if it
            // reuses the same address.
            if (modal && modal != m_last) {
                m_last = modal;
                m_handler(modal);
            }
        });
        m_timer.start(0);
    }

private:
    std::function<void(QWidget*)> m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

} // namespace tltest
