/*
 * Drives the histogram panel. A watched view's imageUpdated signal makes the panel clone the image
 * and hand it to a worker living on m_thread, and the worker's histogramReady signal brings the
 * result back to onHistogramReady on the panel's thread. The result's planes become
 * m_rawHistogram. transformHistogramByMode derives m_displayHistogram from them for the mode
 * chosen in the combo box. updateHistogram then passes that histogram, with the mode's options
 * clipped to its levels, to the view. A change of image description rebuilds the mode list and the
 * value ranges before the transform, and m_modeOptions keeps one record per mode so channel
 * choices survive mode switches.
 */
#include "zvgui/viewer/histogram/histogrampanel.h"

#include "ui_histogrampanel.h"

#include "zvgui/viewer/histogram/histogramcopy.h"
#include "zvgui/viewer/histogram/histogramview.h"
#include "zvgui/viewer/histogram/histogramworker.h"
#include "zvgui/viewer/views/watchedimage.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"

#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zv {

namespace {

// The highest value of a bit depth, in 64 bits; depths whose values an int32 cannot hold
// give the int32 maximum.
std::int64_t LastLevel(int bits)
{
    // Depth 0 or below gives 0, so transformHistogramByMode then expects exactly one level.
    if (bits < 1)
        return 0;
    if (bits >= 31)
        return std::numeric_limits<std::int32_t>::max();
    // For 8 bits this is (1 << 8) - 1 = 255; for 12 bits it is 4095.
    return (std::int64_t(1) << bits) - 1;
}

bool IsMosaic(const SxImageInfo& info)
{
    // A range check that relies on the four Bayer layouts lying consecutively from eBGGR to eGRBG;
    // eBayerNone and anything outside that span count as not mosaic.
    return info.bayerGrid >= eBGGR && info.bayerGrid <= eGRBG;
}

} // namespace

CxHistogramPanel::CxHistogramPanel(QWidget* parent)
    : QWidget(parent), ui(new Ui::CxHistogramPanel), m_worker(new CxHistogramWorker)
{
    ui->setupUi(this);
    m_view = new CxHistogramView(ui->panelHistogram);
    auto* layout = new QVBoxLayout(ui->panelHistogram);
    layout->addWidget(m_view);

    // Each mode gets its own record, started for 256 levels; setupControlsAndOptions later widens
    // the range to the image's depth.
    m_modeOptions[eHistogramNone].setup(eHistogramNone, 0, false);
    m_modeOptions[eHistogramGray].setup(eHistogramGray, 256, false);
    m_modeOptions[eHistogramRGB].setup(eHistogramRGB, 256, false);
    m_modeOptions[eHistogramRaw].setup(eHistogramRaw, 256, false);

    m_thread.setObjectName(QStringLiteral("CxHistogramWorker"));
    m_worker->moveToThread(&m_thread);
    // The worker lives on m_thread, so this connection is queued and onHistogramReady runs on the
    // panel's thread.
    connect(m_worker, &CxHistogramWorker::histogramReady, this,
            &CxHistogramPanel::onHistogramReady);
    m_thread.start(QThread::InheritPriority);
}

CxHistogramPanel::~CxHistogramPanel()
{
    // A running calculation ends first.
    m_thread.quit();
    m_thread.wait();
    // The worker is deleted only after the thread has stopped, so none of its slots can still be
    // running.
    delete m_worker;
    delete ui;
}

void CxHistogramPanel::setImageView(IxWatchedImage* view)
{
    if (view == m_imageView)
        return;
    // Only imageUpdated is cut. The old view's destroyed connection stays, and onViewDestroyed
    // ignores it by comparing against m_viewObject.
    if (m_viewObject)
        disconnect(m_viewObject, SIGNAL(imageUpdated()), this, SLOT(onViewImageUpdated()));
    m_imageView = view;
    m_viewObject = view ? view->watchedObject() : nullptr;
    if (!view)
        return;

    // UniqueConnection stops a view that is set again from firing the slots twice.
    connect(m_viewObject, SIGNAL(imageUpdated()), this, SLOT(onViewImageUpdated()),
            Qt::UniqueConnection);
    connect(m_viewObject, SIGNAL(destroyed(QObject*)), this, SLOT(onViewDestroyed(QObject*)),
            Qt::UniqueConnection);
    // An input that the worker holds, whether it has started on it or not, is the old view's.
    if (m_worker->isPending()) {
        // onHistogramReady then drops that result and asks for the new view's image.
        m_viewChangePending = true;
        return;
    }
    CxImageHistogram* stale = nullptr;
    SxImageInfo info;
    // A finished result that has not been taken belongs to the old view too, so it is thrown away
    // before the new image is requested.
    if (m_worker->takeResult(stale, info))
        delete stale;
    onViewImageUpdated();
}

IxWatchedImage* CxHistogramPanel::imageView() const { return m_imageView; }

void CxHistogramPanel::onViewImageUpdated()
{
    // Updates are dropped while the worker computes or holds an untaken result, and also while the
    // panel is hidden.
    if (!isVisible() || !m_imageView || m_worker->isBusy() || m_worker->isReady())
        return;
    CxImageData* clone = m_imageView->cloneImage();
    if (!clone)
        return;
    auto* histogram = new CxImageHistogram;
    // A held input that has not started yet keeps its turn; this image is skipped.
    if (!m_worker->setInput(clone, histogram)) {
        // On refusal, both objects are freed here.
        delete clone;
        delete histogram;
        return;
    }
    startHistogramCalculation();
}

void CxHistogramPanel::startHistogramCalculation()
{
    // The call is queued, so startCalculation runs on the worker's thread and does not block this
    // one.
    QMetaObject::invokeMethod(m_worker, "startCalculation", Qt::QueuedConnection);
}

void CxHistogramPanel::onHistogramReady()
{
    CxImageHistogram* result = nullptr;
    SxImageInfo info;
    // Without a view, the result is discarded, the description and both histograms are emptied,
    // and updateHistogram resets the view because m_imageView is null.
    if (!m_imageView) {
        if (m_worker->isBusy() || !m_worker->takeResult(result, info))
            return;
        delete result;
        m_imageInfo = SxImageInfo();
        m_rawHistogram.finish();
        m_displayHistogram.finish();
        setupControlsAndOptions();
        updateHistogram();
        return;
    }
    // A result is taken only when the worker is idle; if none is waiting, nothing changes.
    if (m_worker->isBusy() || !m_worker->takeResult(result, info))
        return;
    if (m_viewChangePending) {
        delete result;
        m_viewChangePending = false;
        // Deferred through the event loop, this requests the new view's image after this slot has
        // returned.
        QTimer::singleShot(1, this, &CxHistogramPanel::onViewImageUpdated);
        return;
    }

    // The result's planes move over; the emptied record goes.
    m_rawHistogram.finish();
    std::swap(m_rawHistogram.data, result->data);
    std::swap(m_rawHistogram.planes, result->planes);
    std::swap(m_rawHistogram.levels, result->levels);
    std::swap(m_rawHistogram.extra, result->extra);
    delete result;

    // setupControlsAndOptions reads m_imageInfo, so the new description is stored before that
    // call; the mode list and ranges are rebuilt only when the format changes.
    if (!SameFormat(info, m_imageInfo)) {
        m_imageInfo = info;
        setupControlsAndOptions();
    }
    // The description is stored in every case, so the same-format path also holds the latest one.
    m_imageInfo = info;
    // The transform follows setup because setup may change the current mode.
    transformHistogramByMode();
    updateHistogram();
}

void CxHistogramPanel::onViewDestroyed(QObject* object)
{
    // The comparison is by pointer only, since the view may already be partly destroyed; a
    // destroyed signal from an earlier view is ignored.
    if (!object || object != m_viewObject)
        return;
    m_imageView = nullptr;
    m_viewObject = nullptr;
    // With m_imageView now null, this resets the view.
    updateHistogram();
}

ExHistogramColorMode CxHistogramPanel::currentMode() const
{
    // The combo box is empty until an image has been accepted, which means no mode.
    if (ui->cbMode->count() == 0)
        return eHistogramNone;
    return ExHistogramColorMode(ui->cbMode->currentData().toInt());
}

void CxHistogramPanel::setupControlsAndOptions()
{
    const SxImageInfo& info = m_imageInfo;
    if (!IsValidImageInfo(info)) {
        m_view->reset();
        ui->panelHistogram->setEnabled(false);
        ui->panelControls->setEnabled(false);
        return;
    }
    ui->panelHistogram->setEnabled(true);
    ui->panelControls->setEnabled(true);

    // The earlier mode is kept when the new list still offers it; an empty list starts from Gray.
    const int previous = ui->cbMode->count() > 0 ? currentMode() : eHistogramGray;
    QComboBox* modes = ui->cbMode;
    // Signals are blocked because clearing and filling the combo box would otherwise call
    // on_cbMode_currentIndexChanged, which calls back into this method.
    const bool blocked = modes->blockSignals(true);
    auto rebuild = [&](bool withRaw, ExHistogramColorMode fallback) {
        modes->clear();
        modes->addItem(QStringLiteral("Gray"), int(eHistogramGray));
        modes->addItem(QStringLiteral("RGB"), int(eHistogramRGB));
        if (withRaw)
            modes->addItem(QStringLiteral("RAW"), int(eHistogramRaw));
        // For example, a RAW choice meeting a colour image is not found and falls back to RGB.
        int index = modes->findData(previous);
        if (index < 0)
            index = modes->findData(int(fallback));
        modes->setCurrentIndex(index);
    };
    // Grey single-channel images offer Gray only; mosaic ones offer Gray, RGB and RAW; three- or
    // four-channel ones offer Gray and RGB. Any other format is logged and the list stays as it
    // was.
    if (info.channels == 1 && info.bayerGrid == eBayerNone) {
        modes->clear();
        modes->addItem(QStringLiteral("Gray"), int(eHistogramGray));
        modes->setCurrentIndex(0);
    } else if (info.channels == 1 && IsMosaic(info)) {
        rebuild(true, eHistogramRaw);
    } else if (info.channels == 3 || info.channels == 4) {
        rebuild(false, eHistogramRGB);
    } else {
        LogError(QStringLiteral("Unsupported image format."));
    }
    modes->blockSignals(blocked);

    // A 12-bit image sets 4095 as the maximum, the last shown value and each channel's range end,
    // in every mode the list offers; firstValue is left as it was.
    const std::int32_t last = std::int32_t(LastLevel(info.colorBitDepth));
    for (int i = 0; i < modes->count(); ++i) {
        CxHistogramPainter::Options& options =
            m_modeOptions[ExHistogramColorMode(modes->itemData(i).toInt())];
        options.maxValue = last;
        options.lastValue = last;
        for (CxHistogramPainter::ChannelOptions& channel : options.channels)
            channel.rangeMax = last;
    }
    updateChannels();
}

void CxHistogramPanel::updateChannels()
{
    // Maps each box to a plane index per mode, indexed by the mode's value: chkBlue is plane 2 in
    // RGB and plane 3 in RAW, and it is hidden in Gray.
    const struct {
        QCheckBox* box;
        int channel[4]; // per mode 0 .. 3; -1 hides the box
    } boxes[] = {
        {ui->chkRed, {-1, -1, 0, 0}},     {ui->chkGreen1, {-1, -1, 1, 1}},
        {ui->chkGreen2, {-1, -1, -1, 2}}, {ui->chkBlue, {-1, -1, 2, 3}},
        {ui->chkGray, {-1, 0, -1, -1}},
    };
    const ExHistogramColorMode mode = currentMode();
    // The mode indexes four-entry tables, so anything outside None..Raw is left alone.
    if (mode < eHistogramNone || mode > eHistogramRaw)
        return;
    const QVector<CxHistogramPainter::ChannelOptions> channels = m_modeOptions[mode].channels;
    for (const auto& b : boxes) {
        const int channel = b.channel[mode];
        b.box->setVisible(channel >= 0);
        // A box whose plane the options lack keeps its old checked state.
        if (channel >= 0 && channel < channels.size())
            b.box->setChecked(channels[channel].visible);
    }
    if (mode == eHistogramRGB)
        ui->chkGreen1->setText(QStringLiteral("G"));
    else if (mode == eHistogramRaw)
        ui->chkGreen1->setText(QStringLiteral("G1"));
}

void CxHistogramPanel::channelClicked(const QCheckBox* box, ExHistogramColorMode mode, int channel)
{
    // The click is ignored before any mode exists or when the box belongs to a mode other than the
    // one shown.
    if (ui->cbMode->count() == 0 || currentMode() != mode)
        return;
    QVector<CxHistogramPainter::ChannelOptions>& channels = m_modeOptions[mode].channels;
    // A channel the options lack is not stored, but the display is still redrawn.
    if (channel < channels.size())
        channels[channel].visible = box->isChecked();
    updateHistogram();
}

void CxHistogramPanel::on_chkRed_clicked()
{
    // Outside RAW the red box targets RGB; channelClicked drops the click unless RGB is shown.
    channelClicked(ui->chkRed, currentMode() == eHistogramRaw ? eHistogramRaw : eHistogramRGB, 0);
}

void CxHistogramPanel::on_chkGreen1_clicked()
{
    channelClicked(ui->chkGreen1, currentMode() == eHistogramRaw ? eHistogramRaw : eHistogramRGB,
                   1);
}

void CxHistogramPanel::on_chkGreen2_clicked() { channelClicked(ui->chkGreen2, eHistogramRaw, 2); }

void CxHistogramPanel::on_chkBlue_clicked()
{
    // Blue is plane 3 in RAW, after the second green, and plane 2 in RGB.
    if (currentMode() == eHistogramRaw)
        channelClicked(ui->chkBlue, eHistogramRaw, 3);
    else
        channelClicked(ui->chkBlue, eHistogramRGB, 2);
}

void CxHistogramPanel::on_chkGray_clicked() { channelClicked(ui->chkGray, eHistogramGray, 0); }

void CxHistogramPanel::on_chkLogarithmic_clicked() { updateHistogram(); }

void CxHistogramPanel::on_cbMode_currentIndexChanged(int)
{
    // Setup runs first, so the boxes and ranges match the new mode before the display histogram is
    // derived and drawn.
    setupControlsAndOptions();
    updateChannels();
    transformHistogramByMode();
    updateHistogram();
}

void CxHistogramPanel::transformHistogramByMode()
{
    const ExHistogramColorMode mode = currentMode();
    // The raw histogram must have LastLevel + 1 levels, which is 256 for an 8-bit image, before
    // any mode is derived.
    const SxImageInfo& info = m_imageInfo;
    // A refused image, or one whose values the levels do not hold, has nothing to show.
    if (mode == eHistogramNone || !m_rawHistogram.data ||
        m_rawHistogram.levels != LastLevel(info.colorBitDepth) + 1) {
        m_displayHistogram.finish();
        return;
    }
    // Single-channel images without a Bayer layout count as grey; other single-channel images are
    // treated as mosaic.
    const bool grey = info.channels == 1 && info.bayerGrid == eBayerNone;
    const bool mosaic = info.channels == 1 && !grey;
    const bool colour = info.channels == 3 || info.channels == 4;
    if (!grey && !mosaic && !colour)
        return;
    // Gray copies grey images and goes through GraySumHistogram otherwise. RGB of a non-grey image
    // goes through ColourFoldHistogram, RAW copies only mosaic planes, and any other pairing
    // empties the display histogram.
    if (mode == eHistogramGray)
        grey ? CopyHistogram(m_rawHistogram, m_displayHistogram)
             : GraySumHistogram(m_rawHistogram, m_displayHistogram);
    else if (mode == eHistogramRGB && !grey)
        ColourFoldHistogram(m_rawHistogram, m_displayHistogram);
    else if (mode == eHistogramRaw && mosaic)
        CopyHistogram(m_rawHistogram, m_displayHistogram);
    else
        m_displayHistogram.finish();
}

void CxHistogramPanel::updateHistogram()
{
    // Without a watched view, the view is cleared whatever histogram the panel still holds.
    if (!m_imageView) {
        m_view->reset();
        return;
    }
    const ExHistogramColorMode mode = currentMode();
    CxHistogramPainter::Options& stored = m_modeOptions[mode];
    // The switch's state is written into the current mode's stored record on every redraw.
    stored.logarithmic = ui->chkLogarithmic->isChecked();
    // The shown values stay inside what the display histogram holds. The stored range stays
    // as the image's depth gives it: a later image of the same description, which does not
    // set the options up again, is shown over its whole range.
    CxHistogramPainter::Options options = stored;
    // An empty display histogram gives a top of 0. With 256 levels and a stored 12-bit range
    // ending at 4095, the copy is clipped to 255.
    const std::int32_t top = std::max(m_displayHistogram.levels - 1, 0);
    options.maxValue = std::min(options.maxValue, top);
    options.firstValue = std::min(options.firstValue, top);
    options.lastValue = std::min(options.lastValue, top);
    for (CxHistogramPainter::ChannelOptions& channel : options.channels) {
        channel.rangeMin = std::min(channel.rangeMin, top);
        channel.rangeMax = std::min(channel.rangeMax, top);
    }
    // The view copies both the histogram and the options, so this local copy may go when the
    // method returns.
    m_view->setHistogram(&m_displayHistogram, &options);
}

} // namespace zv
