/*
 * Builds a row of the caller's icon, the title and an arrow, and turns a mouse release on any of
 * them into a flip of m_checked, an icon refresh and the toggled signal. The labels' events reach
 * the header through its event filter, not through its own mouse handlers. updateIcons takes the
 * pixmap mode from the enabled state and the arrow image from m_checked, so it runs after either
 * of them changes.
 */
#include "zvgui/viewer/histogram/dropdownpanelheader.h"

#include "zvgui/services/stylemanager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace zv {

namespace {

// Icon and arrow sit in fixed 32-pixel squares, and their pixmaps are drawn at 24 pixels inside
// them.
constexpr int kLabelSide = 32;
constexpr int kPixmapSide = 24;

} // namespace

CxDropDownPanelHeader::CxDropDownPanelHeader(const QString& title, const QIcon& icon,
                                             QWidget* parent)
    : QWidget(parent), m_titleLabel(new QLabel(title, this)), m_iconLabel(new QLabel(this)),
      m_arrowLabel(new QLabel(this)), m_icon(icon)
{
    // A style sheet background reaches a QWidget subclass only through this attribute.
    setAttribute(Qt::WA_StyledBackground);
    m_arrowIcon = StyledIcon(QStringLiteral(":/images/icons"), QStringLiteral("panel_hide.svg"),
                             QStringLiteral("panel_show.svg"));
    m_titleLabel->setStyleSheet(QStringLiteral("font-size: 14pt"));
    m_iconLabel->setFixedSize(kLabelSide, kLabelSide);
    m_arrowLabel->setFixedSize(kLabelSide, kLabelSide);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_iconLabel);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_arrowLabel);

    m_iconLabel->installEventFilter(this);
    m_titleLabel->installEventFilter(this);
    m_arrowLabel->installEventFilter(this);
    // Sets the first pixmaps, for the unchecked, folded state.
    updateIcons();
}

void CxDropDownPanelHeader::setChecked(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    updateIcons();
    emit toggled(m_checked);
}

void CxDropDownPanelHeader::toggle()
{
    if (!isEnabled())
        return;
    m_checked = !m_checked;
    updateIcons();
    emit toggled(m_checked);
}

void CxDropDownPanelHeader::updateIcons()
{
    // A disabled header greys both the caller's icon and the arrow.
    const QIcon::Mode mode = isEnabled() ? QIcon::Active : QIcon::Disabled;
    m_iconLabel->setPixmap(m_icon.pixmap(kPixmapSide, kPixmapSide, mode, QIcon::Off));
    // An open panel shows the "show" image (the Off state), a folded one the "hide" image.
    m_arrowLabel->setPixmap(
        m_arrowIcon.pixmap(kPixmapSide, kPixmapSide, mode, m_checked ? QIcon::Off : QIcon::On));
}

bool CxDropDownPanelHeader::eventFilter(QObject* watched, QEvent* event)
{
    const bool ownLabel =
        watched == m_iconLabel || watched == m_titleLabel || watched == m_arrowLabel;
    // Only a release on one of the three labels toggles the state.
    if (ownLabel && event->type() == QEvent::MouseButtonRelease &&
        rect().contains(static_cast<QMouseEvent*>(event)->pos())) {
        if (isEnabled()) {
            m_checked = !m_checked;
            updateIcons();
            emit toggled(m_checked);
        }
        // The release is swallowed even on a disabled header, so the label never sees it.
        return true;
    }
    // Every other event goes on as the base filter decides.
    return QWidget::eventFilter(watched, event);
}

} // namespace zv
