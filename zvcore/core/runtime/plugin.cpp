/*
 * Defaults of the plug-in interface: init succeeds, finish and the settings hooks do nothing, name
 * and author are placeholders, the other texts are empty, and the version is zvcore's own.
 */
#include "zvcore/core/runtime/plugin.h"
#include "zvcore/core/runtime/version.h"

namespace zv {

bool CxPlugin::init() { return true; }

void CxPlugin::finish() {}

void CxPlugin::loadSettings(QSettings*) {}

void CxPlugin::saveSettings(QSettings*) {}

QString CxPlugin::name() const { return tr("Noname Plugin"); }

QString CxPlugin::author() const { return tr("Unknown"); }

QString CxPlugin::description() const { return QString(); }

void CxPlugin::version(int& major, int& minor, int& patch) const { Version(major, minor, patch); }

QString CxPlugin::version() const
{
    int major = 0, minor = 0, patch = 0;
    version(major, minor, patch);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QString CxPlugin::website() const { return QString(); }

QString CxPlugin::copyrightNotice() const { return QString(); }

bool CxPlugin::customCommand(const QString&, int, int, void*, void*) { return false; }

} // namespace zv
