#include "zvcore/core/runtime/startup.h"
#include "zvcore/buffers/imagebuf.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/log/logfile_p.h"
#include "zvcore/core/metadata/units.h"
#include "zvcore/core/runtime/pluginmanager.h"
#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/core/services/globals.h"
#include "zvcore/core/system/platform_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaType>
#include <QSettings>

namespace zv {

namespace {

bool g_initialized = false;

QElapsedTimer& GlobalClock()
{
    static QElapsedTimer clock;
    return clock;
}

// Under the short name and, through Q_DECLARE_METATYPE, the qualified one, with the stream
// operations that variants, queued signals and settings use.
template <class T> void RegisterStreamableType(const char* shortName)
{
    qRegisterMetaType<T>();
    qRegisterMetaTypeStreamOperators<T>(shortName);
}

void RegisterMetaTypes()
{
    qRegisterMetaType<quint64>("ZV_HANDLE");
    RegisterStreamableType<CxLength>("CxLength");
    RegisterStreamableType<CxDuration>("CxDuration");
    RegisterStreamableType<CxExposureTime>("CxExposureTime");
    RegisterStreamableType<SxImageInfo>("SxImageInfo");
}

// zvcore loads itself as a plug-in from the folder that holds the loaded library.
QString OwnLibraryPath()
{
    const QString loaded = LoadedLibraryPath(reinterpret_cast<const void*>(&InitCore));
    if (loaded.isEmpty())
        return QString();
    return QFileInfo(loaded).absoluteDir().filePath(QStringLiteral("libzvcore.so"));
}

} // namespace

unsigned int InitCore(bool logToFile)
{
    if (g_initialized)
        return 0;
    GlobalClock().start();
    if (logToFile)
        StartLogFile();
    RegisterMetaTypes();

    CxPluginManager* plugins = CxPluginManager::instance();
    plugins->loadPlugin(OwnLibraryPath());
    plugins->loadPlugins();

    // Plug-ins register their classes before the registry applies the stored switches, and
    // the format manager reads its options after that.
    {
        QSettings settings;
        CxGlobals::instance()->loadSettings(&settings);
        plugins->loadSettings(&settings);
        CxRtti::instance()->loadSettings(&settings);
        CxImageFormatManager::instance()->loadSettings(&settings);
    }
    g_initialized = true;
    return 0;
}

unsigned int FinishCore()
{
    if (!g_initialized)
        return 0;
    CxPluginManager* plugins = CxPluginManager::instance();
    {
        QSettings settings;
        CxImageFormatManager::instance()->saveSettings(&settings);
        CxRtti::instance()->saveSettings(&settings);
        plugins->saveSettings(&settings);
        CxGlobals::instance()->saveSettings(&settings);
    }
    plugins->finishPlugins();
    GlobalClock().invalidate();
    CloseLogFile();
    g_initialized = false;
    return 0;
}

bool CoreInitialized() { return g_initialized; }

qint64 GlobalElapsedMsec()
{
    const QElapsedTimer& clock = GlobalClock();
    return clock.isValid() ? clock.elapsed() : 0;
}

} // namespace zv
