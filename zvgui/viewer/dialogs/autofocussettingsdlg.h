#pragma once
// The modal dialog around the autofocus settings: OK saves the choice and the classes'
// settings, Cancel saves nothing.
#include "zvgui/zvgui_global.h"

#include <QDialog>
#include <QList>
#include <QString>

namespace Ui {
class CxAutofocusSettingsDlg;
}

namespace zv {

class CxAutofocusSettings;
class IxFocusAlgorithm;
class IxFocusController;
class IxFocusFunction;

class ZVGUI_EXPORT CxAutofocusSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    CxAutofocusSettingsDlg(IxFocusController* controller, QWidget* parent,
                           const QList<QString>& allowedAlgorithms);
    ~CxAutofocusSettingsDlg() override;

    static IxFocusAlgorithm* getAlgorithm();
    static IxFocusFunction* getFunction();

public slots:
    void accept() override;

private:
    Ui::CxAutofocusSettingsDlg* ui;
    CxAutofocusSettings* m_settings;
};

} // namespace zv
