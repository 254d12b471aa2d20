#include "zvgui/viewer/sequences/guientrypoints.h"
#include "zvgui/viewer/sequences/guiplugin_p.h"
#include "zvgui/viewer/sequences/imagesequenceloader.h"
#include "zvgui/viewer/sequences/imagesequencesaver.h"

#include "zvcore/core/runtime/typeregistry.h"

namespace zv {

bool CxGuiPlugin::init()
{
    CxRtti* registry = CxRtti::instance();
    registry->registerClass(this, CxImageSequenceLoader::staticMetaObject,
                            QStringLiteral("IxImageDataLoader"));
    registry->registerClass(this, CxImageSequenceSaver::staticMetaObject,
                            QStringLiteral("IxImageDataSaver"));
    // The format managers build their lists on first use and rebuild them only on a change of
    // enable state; registering is no such change, so the new items announce themselves.
    for (TxRttiItem item : registry->itemsForPlugin(this)) {
        registry->setItemEnabled(item, false);
        registry->setItemEnabled(item, true);
    }
    return true;
}

void CxGuiPlugin::finish() {}

void CxGuiPlugin::loadSettings(QSettings* /*settings*/) {}

void CxGuiPlugin::saveSettings(QSettings* /*settings*/) {}

QString CxGuiPlugin::name() const { return QStringLiteral("GUI Plugin"); }

QString CxGuiPlugin::author() const { return QStringLiteral("Zorvane"); }

QString CxGuiPlugin::description() const { return QString(); }

void CxGuiPlugin::version(int& major, int& minor, int& build) const
{
    GuiVersion(major, minor, build);
}

QString CxGuiPlugin::version() const
{
    int major = 0;
    int minor = 0;
    int build = 0;
    version(major, minor, build);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build);
}

QString CxGuiPlugin::website() const { return tr("https://www.zorvane.com"); }

} // namespace zv
