#pragma once
// The timelapse form in an OK/Cancel dialog that remembers its geometry.
#include "zvgui/zvgui_global.h"

#include <QDialog>

namespace Ui {
class CxTimelapseSettingsDlg;
}

namespace zv {

class CxTimelapse;
class CxTimelapseSettings;
class IxTimelapseDataSourceEnumerator;

class ZVGUI_EXPORT CxTimelapseSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    CxTimelapseSettingsDlg(IxTimelapseDataSourceEnumerator* enumerator, QWidget* parent = nullptr);
    ~CxTimelapseSettingsDlg() override;

    // The caller owns the result.
    CxTimelapse* createTimelapse() const;
    void setup(const CxTimelapse* timelapse);

public slots:
    void accept() override;

private:
    Ui::CxTimelapseSettingsDlg* ui;
    CxTimelapseSettings* m_settings;
};

} // namespace zv
