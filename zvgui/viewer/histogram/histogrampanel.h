#pragma once

// Shows the histogram of the image that one watched view displays, per colour mode ("Gray",
// "RGB", "RAW") with a check box per channel and a logarithmic switch. The histogram is
// computed on a thread of the panel's own, one image at a time: images that arrive meanwhile
// are skipped, and nothing is computed while the panel is hidden.

#include "zvgui/viewer/histogram/histogrampainter.h"
#include "zvgui/zvgui_global.h"

#include "zvimproc/histograms/imagehistogram.h"

#include "zvcore/buffers/imagebuf.h"

#include <QMap>
#include <QThread>
#include <QWidget>

class QCheckBox;

namespace Ui {
class CxHistogramPanel;
}

namespace zv {

class CxHistogramView;
class CxHistogramWorker;
class IxWatchedImage;

class ZVGUI_EXPORT CxHistogramPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CxHistogramPanel(QWidget* parent = nullptr);
    ~CxHistogramPanel() override;

    // Null stops watching; the last histogram stays on display.
    void setImageView(IxWatchedImage* view);
    IxWatchedImage* imageView() const;

private slots:
    void onViewImageUpdated();
    void onHistogramReady();
    void onViewDestroyed(QObject* object);
    void on_chkLogarithmic_clicked();
    void on_chkRed_clicked();
    void on_chkGreen1_clicked();
    void on_chkGreen2_clicked();
    void on_chkBlue_clicked();
    void on_chkGray_clicked();
    void on_cbMode_currentIndexChanged(int index);

private:
    ExHistogramColorMode currentMode() const;
    void setupControlsAndOptions();
    void updateChannels();
    void transformHistogramByMode();
    void updateHistogram();
    void startHistogramCalculation();
    // Copies a box's state into a channel of the current mode when the mode matches.
    void channelClicked(const QCheckBox* box, ExHistogramColorMode mode, int channel);

    Ui::CxHistogramPanel* ui;
    CxHistogramWorker* m_worker;
    QThread m_thread;
    CxHistogramView* m_view;
    SxImageInfo m_imageInfo;
    CxImageHistogram m_rawHistogram;
    CxImageHistogram m_displayHistogram;
    QMap<ExHistogramColorMode, CxHistogramPainter::Options> m_modeOptions;
    IxWatchedImage* m_imageView = nullptr;
    // The watched view as the sender of its signals, kept apart so that it can be compared
    // once the view is half destroyed.
    QObject* m_viewObject = nullptr;
    bool m_viewChangePending = false;
};

} // namespace zv
