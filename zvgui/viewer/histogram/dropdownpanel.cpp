/*
 * Stacks a header over a content widget and shows the content only while the header is checked.
 * Construction, the header's toggled signal and setEnabled all end in updatePanel, which sets the
 * content's visibility from the header and has the header redraw its icons.
 */
#include "zvgui/viewer/histogram/dropdownpanel.h"

#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/histogram/dropdownpanelheader.h"

#include <QVBoxLayout>

namespace zv {

CxDropDownPanel::CxDropDownPanel(const QString& title, const QIcon& icon, QWidget* content,
                                 QWidget* parent)
    : QWidget(parent), m_header(new CxDropDownPanelHeader(title, icon, this)), m_content(content)
{
    // The content may be null; the panel is then a header alone.
    if (m_content) {
        m_content->setParent(this);
        m_content->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    }
    // The header's background is the style manager's Mid colour, written as an rgb() style sheet.
    const QColor mid = CxStyleManager::instance().color(QPalette::Mid);
    m_header->setStyleSheet(
        QStringLiteral("background:%1")
            .arg(QStringLiteral("rgb(%1,%2,%3)").arg(mid.red()).arg(mid.green()).arg(mid.blue())));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_header);
    if (m_content)
        layout->addWidget(m_content);

    connect(m_header, &CxDropDownPanelHeader::toggled, this, &CxDropDownPanel::onHeaderToggled);
    // The header starts unchecked, so this hides the content at once.
    updatePanel();
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

bool CxDropDownPanel::isDown() const { return m_header->isChecked(); }

void CxDropDownPanel::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    // The header's icons take their mode from isEnabled, so they are redrawn after the state
    // changes.
    updatePanel();
}

void CxDropDownPanel::toggle() { m_header->toggle(); }

void CxDropDownPanel::updatePanel()
{
    if (m_content)
        m_content->setVisible(m_header->isChecked());
    m_header->updateIcons();
}

void CxDropDownPanel::onHeaderToggled(bool) { updatePanel(); }

} // namespace zv
