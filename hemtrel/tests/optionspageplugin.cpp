// A calculation plug-in whose settings page the options dialog's tests look at. The tests steer
// it and read what it saw through dynamic properties of its root object:
//   "offerPage", "makePage" (bool, true when unset): what hasSettingsWidget and
//   createSettingsWidget answer; "pageMinimumSize" (QSize): the minimum size of a new page;
//   "created", "applied" (int): the calls of createSettingsWidget and applySettingsWidget;
//   "appliedPage" (quintptr), "appliedValue" (int): the last page applied and its value.

#include "hm_api/engine/plugins/hmplugin.h"

#include <QFormLayout>
#include <QSpinBox>
#include <QVariant>
#include <QWidget>

namespace hemtreltest {

class OptionsPagePlugin : public QObject, public hm::CxHMPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HM_PLUGIN_IID)
    Q_INTERFACES(hm::CxHMPlugin)

public:
    QString name() const override { return QStringLiteral("Page Test Plugin"); }
    bool init(util::Protocol*) override { return true; }
    void finish() override {}
    bool hasSettingsWidget() const override { return flag("offerPage"); }
    QWidget* createSettingsWidget() override
    {
        count("created");
        if (!flag("makePage"))
            return nullptr;
        auto* page = new QWidget;
        auto* layout = new QFormLayout(page);
        auto* value = new QSpinBox(page);
        value->setObjectName(QStringLiteral("pageValue"));
        value->setRange(0, 100);
        layout->addRow(QStringLiteral("Test value:"), value);
        const QVariant size = property("pageMinimumSize");
        if (size.isValid())
            page->setMinimumSize(size.toSize());
        return page;
    }
    void applySettingsWidget(QWidget* page) override
    {
        count("applied");
        setProperty("appliedPage", quintptr(page));
        auto* value = page ? page->findChild<QSpinBox*>(QStringLiteral("pageValue")) : nullptr;
        setProperty("appliedValue", value ? value->value() : -1);
    }
    void loadSettings(QSettings*) override {}
    void saveSettings(QSettings*) override {}

private:
    bool flag(const char* name) const
    {
        const QVariant value = property(name);
        return !value.isValid() || value.toBool();
    }
    void count(const char* name) { setProperty(name, property(name).toInt() + 1); }
};

} // namespace hemtreltest

#include "optionspageplugin.moc"
