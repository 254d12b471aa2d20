#pragma once

// The dialog that edits one entropy configuration: entropy type, order alpha (which also
// picks the formula), calculation window and its size or rotation, beside a drawing of the
// window. It edits a copy of the caller's item and writes it back only on OK.

#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/project/projectitem.h"

#include <QDialog>

namespace Ui {
class EntropyDlg;
}

namespace zv {
struct SxImageInfo;
}

namespace hm {
namespace gui {

class CalculationPreview;

class EntropyDlg : public QDialog
{
    Q_OBJECT

public:
    // Runs the dialog modally on item; true after OK. imageInfo describes the main window's
    // preview image (only its channel count is read); null counts as no channels.
    static bool run(QWidget* parent, ProjectItem* item, ImageType imageType,
                    const zv::SxImageInfo* imageInfo);

    EntropyDlg(QWidget* parent, ProjectItem* item, ImageType imageType,
               const zv::SxImageInfo* imageInfo, bool* accepted);
    ~EntropyDlg() override;

public slots:
    void accept() override;
    void reject() override;

private slots:
    void onEntropyTypeChanged(int index);
    void onCalculationChanged(int index);
    void onAlphaChanged(double value);
    void onHW_A_Changed(int value);
    void onHH_B_Changed(int val);
    void onPhiChanged(double degrees);

private:
    // The window controls from the item's map for the current calculation type.
    void loadWindowControls();
    // A size control's value under the key of the current type (none for the other types).
    void storeWindowSize(const QString& rectangleKey, const QString& ellipseKey, int value);
    void updateControls();
    void updateHeightRange();
    void updateSizeLabel();

    Ui::EntropyDlg* form = nullptr;
    ProjectItem* target = nullptr;
    ProjectItem item;
    bool* acceptedFlag = nullptr;
    CalculationPreview* preview = nullptr;
};

} // namespace gui
} // namespace hm
