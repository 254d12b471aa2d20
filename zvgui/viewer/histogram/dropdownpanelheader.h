#pragma once

// The clickable header of a drop-down panel: the caller's icon, a title and an arrow that
// tells whether the content is shown. A mouse release on any of its parts toggles the
// checked state (true while the content is shown), unless the header is disabled. GUI
// thread only.

#include "zvgui/zvgui_global.h"

#include <QIcon>
#include <QWidget>

class QLabel;

namespace zv {

class ZVGUI_EXPORT CxDropDownPanelHeader : public QWidget
{
    Q_OBJECT

public:
    CxDropDownPanelHeader(const QString& title, const QIcon& icon, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    // Emits toggled only when the state changes; works on a disabled header too.
    void setChecked(bool checked);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void toggled(bool checked);

public slots:
    // Ignored while the header is disabled.
    void toggle();
    void updateIcons();

private:
    QLabel* m_titleLabel;
    QLabel* m_iconLabel;
    QLabel* m_arrowLabel;
    bool m_checked = false;
    QIcon m_icon;
    QIcon m_arrowIcon;
};

} // namespace zv
