// A framework plug-in that notes in the global values what it is asked to do and what the
// settings store holds at each step. Built twice under two file names with one identifier.

#include "zvcore/core/runtime/plugin.h"
#include "zvcore/core/runtime/pluginmanager.h"
#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/core/services/globals.h"

#include <QSettings>

namespace zvtest {

class CxRecordedItem : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE CxRecordedItem() = default;
};

class CxRecorderPlugin : public zv::CxPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorvane.test.Recorder")
    Q_INTERFACES(zv::CxPlugin)

public:
    bool init() override
    {
        zv::CxRtti::instance()->registerClass(this, CxRecordedItem::staticMetaObject,
                                              QStringLiteral("IxRecordedItem"));
        count("recorder/init");
        return true;
    }
    void finish() override
    {
        count("recorder/finish");
        // Still listed while it finishes.
        zv::CxGlobals::instance()->set(
            QStringLiteral("recorder/listedAtFinish"),
            zv::CxPluginManager::instance()->pluginById("com.zorvane.test.Recorder") == this,
            false);
    }
    void loadSettings(QSettings* settings) override
    {
        // The registry applies its stored switches only after the plug-ins read theirs.
        const QString item = QStringLiteral("zvtest::CxRecordedItem");
        zv::CxGlobals::instance()->set(
            QStringLiteral("recorder/enabledAtLoad"),
            zv::CxRtti::instance()
                ->classesForInterface(QStringLiteral("IxRecordedItem"), true)
                .contains(item),
            false);
        zv::CxGlobals::instance()->set(QStringLiteral("recorder/loaded"),
                                       settings->value(QStringLiteral("Recorder/value")), false);
        count("recorder/loadSettings");
    }
    void saveSettings(QSettings* settings) override
    {
        // Shutdown saves the format manager and the registry before the plug-ins. The text
        // stored before start-up names only this plug-in's class; the registry's own text
        // names the core's classes too.
        auto* globals = zv::CxGlobals::instance();
        globals->set(QStringLiteral("recorder/rttiSaved"),
                     settings->value(QStringLiteral("RttiSettings"))
                         .toString()
                         .contains(QStringLiteral("<zv::CxCommonImageMetadata ")),
                     false);
        globals->set(QStringLiteral("recorder/formatSaved"),
                     settings->contains(QStringLiteral("DataFormatOpt.rec")), false);
        settings->setValue(QStringLiteral("Recorder/value"), 42);
    }
    QString name() const override { return QStringLiteral("Recorder"); }
    void version(int& major, int& minor, int& patch) const override
    {
        major = 7;
        minor = 0;
        patch = 12;
    }

private:
    static void count(const char* key)
    {
        auto* globals = zv::CxGlobals::instance();
        const QString name = QLatin1String(key);
        globals->set(name, globals->getInt32(name) + 1, false);
    }
};

} // namespace zvtest

#include "testplugin_recorder.moc"
