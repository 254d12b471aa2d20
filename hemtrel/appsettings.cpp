/*
 * Reads and writes the process-wide settings record under one group of the application's default
 * QSettings store. instance() creates and loads the record once; after that, load() and save()
 * move all five fields between the record and the store.
 */
#include "hemtrel/appsettings.h"

#include <QLocale>
#include <QSettings>

namespace hm {
namespace gui {

namespace {

const QString kGroup = QStringLiteral("Dialog");
const QString kLastInputDir = QStringLiteral("lastInputDir");
const QString kLastProtocolDir = QStringLiteral("lastProtocolDir");
const QString kLocaleName = QStringLiteral("localeName");
const QString kLogarithmBase = QStringLiteral("logarithmBase");
const QString kAutoDetectColorDepth = QStringLiteral("autoDetectColorDepth");

} // namespace

AppSettings* AppSettings::instance()
{
    // A function-local static, so it is initialised once even if first reached from several
    // threads; the record is never deleted.
    static AppSettings* settings = [] {
        auto* s = new AppSettings;
        s->load();
        return s;
    }();
    return settings;
}

void AppSettings::load()
{
    QSettings s;
    s.beginGroup(kGroup);
    lastInputDir = s.value(kLastInputDir, QString()).toString();
    lastProtocolDir = s.value(kLastProtocolDir, QString()).toString();
    // A missing key takes the default given here: empty folders, the system locale's name, base 2
    // and auto-detection on.
    localeName = s.value(kLocaleName, QLocale::system().name()).toString();
    logarithmBase = s.value(kLogarithmBase, 2.0).toDouble();
    autoDetectColorDepth = s.value(kAutoDetectColorDepth, true).toBool();
    s.endGroup();
}

void AppSettings::save() const
{
    QSettings s;
    s.beginGroup(kGroup);
    s.setValue(kLastInputDir, lastInputDir);
    s.setValue(kLastProtocolDir, lastProtocolDir);
    s.setValue(kLocaleName, localeName);
    s.setValue(kLogarithmBase, logarithmBase);
    s.setValue(kAutoDetectColorDepth, autoDetectColorDepth);
    s.endGroup();
}

} // namespace gui
} // namespace hm
