#pragma once

// A panel that shows a clickable header above a content widget and folds the content away
// or shows it again. It starts folded. GUI thread only.

#include "zvgui/zvgui_global.h"

#include <QIcon>
#include <QWidget>

namespace zv {

class CxDropDownPanelHeader;

class ZVGUI_EXPORT CxDropDownPanel : public QWidget
{
    Q_OBJECT

public:
    // The panel takes the content over as its child.
    CxDropDownPanel(const QString& title, const QIcon& icon, QWidget* content,
                    QWidget* parent = nullptr);

    // True while the content is shown.
    bool isDown() const;
    // Enables or disables the panel as QWidget does, then brings content and icons up to date.
    void setEnabled(bool enabled);

public slots:
    void toggle();
    void updatePanel();

private slots:
    void onHeaderToggled(bool checked);

private:
    CxDropDownPanelHeader* m_header;
    QWidget* m_content;
};

} // namespace zv
