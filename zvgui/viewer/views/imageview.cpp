/*
 * Implements the base image widget: setImage takes a frame and either shows its pixels directly
 * (4-channel uint8, pixel-interleaved) or converts them into a separate RGBA8 buffer. It rebuilds
 * the tabs when the original image's format changes and hands the picture to the current tab's
 * pixmap item. Tabs live in lists kept aligned by index (m_views, m_pixmapItems and, after
 * saveZooms, m_savedZooms), while the subclass's onTabClicked moves m_currentTab and
 * m_previousTab. The recursive m_lock guards the frame, since the methods that take it call one
 * another. The pixel read-out reads the original image through SamplePointer and SampleText, not
 * the converted picture.
 */
#include "zvgui/viewer/views/imageview.h"
#include "zvgui/viewer/views/graphicsview.h"
#include "zvgui/viewer/views/imagedescription.h"

#include "zvcore/buffers/displayconversion.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"

#include <QDateTime>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace zv {

namespace {

// Width, height, channels, depth, grid, type, packing and layout flag decide the tabs; stride,
// compression and mosaic size do not.
template <class T> T ReadSample(const unsigned char* p)
{
    // Copies the bytes instead of dereferencing a cast pointer, so p need not be aligned for T and
    // no aliasing rule is broken.
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// One sample as text: integers in decimal, floating types through formatDouble.
QString SampleText(const unsigned char* p, ExImageDataType type)
{
    // The type picks how many bytes are read at p; an unlisted type, such as eComplex, gives an
    // empty text, so the read-out leaves that sample blank.
    switch (type) {
    case eInt8:
        return QString::number(ReadSample<std::int8_t>(p));
    case eUInt8:
        return QString::number(ReadSample<std::uint8_t>(p));
    case eInt16:
        return QString::number(ReadSample<std::int16_t>(p));
    case eUInt16:
        return QString::number(ReadSample<std::uint16_t>(p));
    case eInt32:
        return QString::number(ReadSample<std::int32_t>(p));
    case eUInt32:
        return QString::number(ReadSample<std::uint32_t>(p));
    case eInt64:
        return QString::number(ReadSample<qint64>(p));
    case eUInt64:
        return QString::number(ReadSample<quint64>(p));
    case eFloat:
        return CxImageView::formatDouble(ReadSample<float>(p));
    case eDouble:
        return CxImageView::formatDouble(ReadSample<double>(p));
    default:
        return QString();
    }
}

// Where logical channel c of pixel pos lies: in plane c of a planar image, at its physical
// position inside the pixel of an interleaved one. Null when the channel has no position.
const unsigned char* SamplePointer(const SxImageBuf& buf, const QPoint& pos, int c)
{
    // The logical channel is first mapped to its place in memory; a physical index below 0, or at
    // or above channels, yields null rather than a pointer past the pixel.
    const int physical = ChannelIndexLogicalToPhysical(c, buf);
    if (physical < 0 || physical >= buf.channels)
        return nullptr;
    const std::int64_t size = DataTypeSampleSize(buf.dataType);
    // Offsets are computed in 64 bits so that the products of row and stride cannot overflow int
    // on large images.
    const std::int64_t row = std::int64_t(pos.y()) * buf.stride;
    // Planar: plane c starts physical x height x stride bytes in, so uint16, height 4, stride 10,
    // physical 2 and pos (3,1) give 80 + 10 + 6 = 96. Interleaved: stride 20, 3 channels, physical
    // 1 and pos (3,1) give 20 + (9 + 1) x 2 = 40.
    if (buf.packing == ePlanar)
        return buf.data + std::int64_t(physical) * buf.height * buf.stride + row + pos.x() * size;
    return buf.data + row + (std::int64_t(pos.x()) * buf.channels + physical) * size;
}

} // namespace

// Tabs sit at the bottom and the tool bar starts hidden. The status bar gets stretch 1, so it
// takes the rest of the row beside the tool bar.
CxImageView::CxImageView(QWidget* parent) : QWidget(parent)
{
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    m_toolbar = new QToolBar(this);
    m_toolbar->setVisible(false);
    m_statusBar = new QStatusBar(this);
    m_readOutLabel = new QLabel(this);
    m_readOutLabel->setMinimumWidth(120);
    m_descriptionLabel = new QLabel(this);
    m_statusBar->addPermanentWidget(m_readOutLabel);
    m_statusBar->addPermanentWidget(m_descriptionLabel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_toolbar);
    bottom->addWidget(m_statusBar, 1);
    layout->addLayout(bottom);

    // currentChanged reaches the subclass's onTabClicked, which moves m_currentTab; setImage
    // relies on this to know which pixmap item to fill.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CxImageView::onTabClicked);
}

CxImageView::~CxImageView()
{
    // No tab change may reach a subclass that is already gone.
    disconnect(m_tabs, nullptr, this, nullptr);
    // The frame and any converted buffer go first, then the tabs, and only then the scenes kept in
    // m_scenes, because resetTabs deletes the views before the scenes they show.
    clearImage(true);
    resetTabs();
    qDeleteAll(m_scenes);
}

void CxImageView::setImage(CxImageData* data)
{
    // The mutex is recursive because clearImage, resetTabs and updateView take it again on this
    // thread.
    QMutexLocker lock(&m_lock);
    // Null empties the view: the frame, the picture and the tabs go, and the description label set
    // below becomes empty.
    if (!data) {
        clearImage(true);
        resetTabs();
        updateView();
    } else {
        const SxImageBuf& src = data->image();
        // Compared with the last picture before it is replaced; a changed size forces a new buffer
        // and a view update further down.
        bool sizeChanged =
            src.width != m_displayedImage.width || src.height != m_displayedImage.height;
        // Such a frame is shown as it is: m_displayedImage copies the description and points at
        // the frame's own pixels, which clearImage later recognises as shared and does not free.
        if (src.channels == 4 && src.dataType == eUInt8 && src.packing == ePixel) {
            clearImage(true);
            m_imageData = data;
            m_displayedImage = src;
        } else {
            // When the last picture still points into the old frame's pixels, it cannot serve as
            // the conversion target, because deleting that frame frees those pixels. A new buffer
            // is then allocated, as after a size change.
            const bool shared = m_imageData && m_displayedImage.data == m_imageData->image().data;
            if (sizeChanged || shared) {
                clearImage(true);
                SxImageInfo info = src;
                info.channels = 4;
                info.colorBitDepth = 8;
                info.dataType = eUInt8;
                info.packing = ePixel;
                info.stride = 0;
                // The picture is 4 uint8 channels in pixel order, the 4 bytes per pixel that
                // Format_RGB32 reads below.
                if (AllocBuffer(info, m_displayedImage, false) != 0) {
                    LogError(QStringLiteral("Failed to the image."));
                    // The frame was handed over; it goes with the failed display.
                    delete data;
                    return;
                }
            } else {
                // Same size and a buffer of its own: the old frame goes, but the converted buffer
                // is kept and overwritten.
                clearImage(false);
            }
            m_imageData = data;
            // On failure the method returns before the tabs, the pixmap, the description and
            // imageUpdated, so the pixmap item keeps the last picture.
            if (ConvertToRGBA8(src, m_displayedImage, 255) != 0) {
                LogError(QStringLiteral("Failed to convert the image to RGB32."));
                return;
            }
        }

        // Tabs follow the original image's description, not the RGBA8 picture, so a view-data
        // frame is judged by the image it was derived from.
        const SxImageInfo info = origImageInfo(data);
        int target = m_tabs->currentIndex();
        bool regenerated = false;
        // Tabs are rebuilt when there are none or the format changed. Zooms are saved first, by
        // tab index, so that restoreZooms can give the current index its old zoom after the
        // rebuild. The former index stays if the new tabs still have it; otherwise the first tab
        // is chosen.
        if (m_views.isEmpty() || !SameFormat(info, m_tabsDescription)) {
            saveZooms();
            regenerated = true;
            resetTabs();
            generateTabs(info);
            m_tabsDescription = info;
            sizeChanged = true;
            if (target < 0 || target >= m_tabs->count())
                target = 0;
        }

        // Only the current tab's item holds a pixmap; the others are emptied, so one copy of the
        // picture is kept at a time. m_currentTab is checked against both lists because a subclass
        // sets it.
        if (m_currentTab >= 0 && m_currentTab < m_views.size() &&
            m_currentTab < m_pixmapItems.size()) {
            // The QImage wraps m_displayedImage without copying and uses its stride as bytes per
            // line; fromImage makes the copy that the item keeps.
            const QImage picture(m_displayedImage.data, m_displayedImage.width,
                                 m_displayedImage.height, m_displayedImage.stride,
                                 QImage::Format_RGB32);
            QGraphicsPixmapItem* item = m_pixmapItems.at(m_currentTab);
            item->setPixmap(QPixmap::fromImage(picture));
            m_views.at(m_currentTab)
                ->setSceneRect(0, 0, m_displayedImage.width, m_displayedImage.height);
            item->update();
            for (int i = 0; i < m_pixmapItems.size(); ++i)
                if (i != m_currentTab)
                    m_pixmapItems.at(i)->setPixmap(QPixmap());
        }

        // The view is refreshed on a tab change or a new size. Setting the index emits
        // currentChanged, so onTabClicked updates m_currentTab before updateView picks the current
        // view, and restoreZooms then reads the index already in place.
        if (m_previousTab != m_currentTab || sizeChanged) {
            if (target != m_tabs->currentIndex())
                m_tabs->setCurrentIndex(target);
            updateView();
            if (regenerated)
                restoreZooms();
        }
    }
    // Runs for null too, clearing the label; the signal tells watchers, such as a histogram panel,
    // that a new frame or none is shown.
    m_descriptionLabel->setText(imageDescription());
    emit imageUpdated();
}

void CxImageView::setImage(SxImageBuf& image)
{
    // The frame points at the caller's pixels; setImage then owns it, and the view deletes it when
    // the next frame or null comes.
    auto* data = new CxImageData;
    data->setImageShallow(image, 0, 0, QDateTime::currentDateTime());
    setImage(data);
}

const CxImageData* CxImageView::image() const
{
    QMutexLocker lock(&m_lock);
    return m_imageData;
}

CxImageData* CxImageView::cloneImage() const
{
    QMutexLocker lock(&m_lock);
    if (!m_imageData)
        return nullptr;
    // dynamic_cast turns a clone of another type into null, which callers also read as no image.
    return dynamic_cast<CxImageData*>(m_imageData->clone());
}

// Read without the lock; the buffer changes with each setImage.
const SxImageBuf& CxImageView::displayedImage() const { return m_displayedImage; }

// Empty means no tabs, so a frame whose description is invalid also leaves the view empty.
bool CxImageView::isEmpty() const { return m_tabs->count() == 0; }

QGraphicsScene* CxImageView::scene() const
{
    QMutexLocker lock(&m_lock);
    CxGraphicsView* view = currentView();
    return view ? view->scene() : nullptr;
}

SxImageInfo CxImageView::origImageInfo(const CxImageData* data)
{
    // A CxViewImageData describes the image it came from through origImage, which is preferred
    // over the image it holds.
    if (!data)
        return SxImageInfo();
    if (auto* view = qobject_cast<const CxViewImageData*>(data))
        return view->origImage();
    return data->image();
}

QString CxImageView::formatDouble(double value)
{
    // The magnitude chooses the precision, so that small negative samples keep their digits.
    const double magnitude = std::fabs(value);
    // Nine decimals unless the magnitude passes 1e-6 (six) or 1e-3 (three): 2.5 gives 2.500,
    // 0.0005 gives 0.000500 and 0 gives 0.000000000.
    int decimals = 9;
    if (magnitude * 1000.0 > 1.0)
        decimals = 3;
    else if (magnitude * 1000000.0 > 1.0)
        decimals = 6;
    return QString::number(value, 'f', decimals);
}

void CxImageView::updateView()
{
    QMutexLocker lock(&m_lock);
    if (CxGraphicsView* view = currentView())
        view->updateView();
}

void CxImageView::updateImageDescription() { m_descriptionLabel->setText(imageDescription()); }

void CxImageView::zoomFitToScreen()
{
    QMutexLocker lock(&m_lock);
    if (CxGraphicsView* view = currentView())
        view->zoomFitToScreen();
}

void CxImageView::zoomIn()
{
    QMutexLocker lock(&m_lock);
    if (CxGraphicsView* view = currentView())
        view->zoomIn();
}

void CxImageView::zoomOut()
{
    QMutexLocker lock(&m_lock);
    if (CxGraphicsView* view = currentView())
        view->zoomOut();
}

void CxImageView::zoomToOrig()
{
    QMutexLocker lock(&m_lock);
    if (CxGraphicsView* view = currentView())
        view->zoomToOrig();
}

void CxImageView::onMousePosChanged(const QPoint& pos)
{
    // A negative coordinate clears the read-out; otherwise it reads, for example, [x:3 y:1]: 17
    // (G1) on a mono mosaic.
    if (pos.x() >= 0 && pos.y() >= 0)
        m_readOutLabel->setText(
            QStringLiteral("[x:%1 y:%2]: %3").arg(pos.x()).arg(pos.y()).arg(pixelValue(pos)));
    else
        m_readOutLabel->clear();
}

void CxImageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateView();
}

QString CxImageView::sampleText(const SxImageBuf& buf, const QPoint& pos, int c)
{
    // Bounds are checked here because SamplePointer does its pointer arithmetic without any range
    // check of its own.
    if (!buf.data || pos.x() < 0 || pos.y() < 0 || pos.x() >= buf.width || pos.y() >= buf.height)
        return QString();
    const unsigned char* p = SamplePointer(buf, pos, c);
    return p ? SampleText(p, buf.dataType) : QString();
}

QString CxImageView::pixelValue(const SxImageBuf& buf, const QPoint& pos) const
{
    if (!buf.data || pos.x() < 0 || pos.y() < 0 || pos.x() >= buf.width || pos.y() >= buf.height)
        return QString();
    // One channel: the sample alone, with the colour of the mosaic position appended when the
    // image has a Bayer grid.
    if (buf.channels == 1) {
        const unsigned char* p = SamplePointer(buf, pos, 0);
        const QString sample = p ? SampleText(p, buf.dataType) : QString();
        if (buf.bayerGrid == eBayerNone)
            return sample;
        return QStringLiteral("%1 (%2)").arg(sample,
                                             BayerChannelName(pos.y(), pos.x(), buf.bayerGrid));
    }
    // Three or four channels: the first three logical channels, such as (10,20,30); a fourth is
    // not shown, and other channel counts give an empty text.
    if (buf.channels == 3 || buf.channels == 4) {
        QStringList samples;
        for (int c = 0; c < 3; ++c) {
            const unsigned char* p = SamplePointer(buf, pos, c);
            samples << (p ? SampleText(p, buf.dataType) : QString());
        }
        return QStringLiteral("(%1)").arg(samples.join(QLatin1Char(',')));
    }
    return QString();
}

int CxImageView::tabsCountForData(const CxImageData* data)
{
    return data ? tabsCountForImage(origImageInfo(data)) : 0;
}

int CxImageView::tabsCountForImage(const SxImageInfo& info)
{
    // The description is placed in a buffer without pixels so that SxImageBuf's isValid can judge
    // it; a valid image gets one tab and an invalid one none.
    SxImageBuf described;
    static_cast<SxImageInfo&>(described) = info;
    return described.isValid() ? 1 : 0;
}

QString CxImageView::tabTitle(int index, const SxImageInfo& info)
{
    // Titles come only for a valid image; other indexes get an empty title.
    if (tabsCountForImage(info) != 0 && (index == 0 || index == 1))
        return ImageFormatName(info);
    return QString();
}

QIcon CxImageView::tabIcon(int index, const SxImageInfo& info)
{
    QString name = QStringLiteral("unknown");
    // The icon name follows the grid of a one-channel image, or is rgb for 3 or 4 channels;
    // anything else, another index or an invalid image gives unknown. The name picks an SVG file
    // in the Qt resources.
    if (tabsCountForImage(info) != 0 && index == 0) {
        if (info.channels == 1) {
            switch (info.bayerGrid) {
            case eBayerNone:
                name = QStringLiteral("mono");
                break;
            case eBGGR:
                name = QStringLiteral("bggr");
                break;
            case eRGGB:
                name = QStringLiteral("rggb");
                break;
            case eGBRG:
                name = QStringLiteral("gbrg");
                break;
            case eGRBG:
                name = QStringLiteral("grbg");
                break;
            default:
                break;
            }
        } else if (info.channels == 3 || info.channels == 4) {
            name = QStringLiteral("rgb");
        }
    }
    return QIcon(QStringLiteral(":/images/icons/%1.svg").arg(name));
}

// Each tab of the base class starts at scale 1.
double CxImageView::tabScaleFactor(int, const SxImageInfo&) { return 1.0; }

// Each tab gets its own scene, view and pixmap item, appended at the same index to m_scenes,
// m_views and m_pixmapItems; resetTabs and setImage rely on that alignment.
void CxImageView::generateTabs(const SxImageInfo& info)
{
    if (!m_views.isEmpty())
        resetTabs();
    const int n = tabsCountForImage(info);
    for (int i = 0; i < n; ++i) {
        auto* scene = new QGraphicsScene;
        m_scenes.append(scene);
        auto* view = new CxGraphicsView(scene, this);
        view->setScaleFactor(tabScaleFactor(i, info));
        m_tabs->addTab(view, tabIcon(i, info), tabTitle(i, info));
        m_views.append(view);
        // Mouse tracking makes the view receive moves without a pressed button, which the read-out
        // needs.
        view->setMouseTracking(true);
        connect(view, &CxGraphicsView::mousePosChanged, this, &CxImageView::onMousePosChanged);
        auto* item = new QGraphicsPixmapItem;
        scene->addItem(item);
        item->setVisible(true);
        m_pixmapItems.append(item);
    }
}

void CxImageView::clearImage(bool releaseDisplayed)
{
    // The frame goes in any case. With releaseDisplayed the picture goes too: it is only forgotten
    // when it points into the frame's pixels, which the frame's deletion covers, and freed when it
    // is a buffer of its own.
    QMutexLocker lock(&m_lock);
    if (m_imageData) {
        const bool shared = m_displayedImage.data == m_imageData->image().data;
        delete m_imageData;
        m_imageData = nullptr;
        if (releaseDisplayed) {
            if (shared)
                m_displayedImage = SxImageBuf();
            else
                FreeBuffer(m_displayedImage);
        }
    } else if (releaseDisplayed) {
        // Without a frame, only a buffer of its own can be left, so it is freed.
        FreeBuffer(m_displayedImage);
    }
}

void CxImageView::resetTabs()
{
    QMutexLocker lock(&m_lock);
    // Items are taken out of their scene before deletion, so the emptiness check below sees only
    // other objects. Both loops run backwards, so takeAt and removeTab keep matching indexes.
    for (int i = m_pixmapItems.size() - 1; i >= 0; --i) {
        QGraphicsPixmapItem* item = m_pixmapItems.takeAt(i);
        if (i < m_views.size() && m_views.at(i)->scene())
            m_views.at(i)->scene()->removeItem(item);
        delete item;
    }
    for (int i = m_views.size() - 1; i >= 0; --i) {
        m_tabs->removeTab(i);
        CxGraphicsView* view = m_views.takeAt(i);
        QGraphicsScene* scene = view->scene();
        delete view;
        // A scene that still holds overlay objects stays, so that they remain valid; an
        // empty one goes with its tab.
        if (scene && scene->items().isEmpty() && m_scenes.removeOne(scene))
            delete scene;
    }
}

void CxImageView::saveZooms()
{
    // One entry per tab, in tab order, replacing the last saved set.
    m_savedZooms.clear();
    for (const CxGraphicsView* view : qAsConst(m_views))
        m_savedZooms.append(
            {view->zoom(), view->horizontalScrollPosition(), view->verticalScrollPosition()});
}

void CxImageView::restoreZooms()
{
    const int i = m_tabs->currentIndex();
    if (i < 0 || i >= m_savedZooms.size() || i >= m_views.size())
        return;
    const SxZoom& saved = m_savedZooms.at(i);
    // Zoom 0 is SxZoom's default and marks nothing to restore; only the current tab gets its zoom
    // and scroll positions back.
    if (saved.zoom > 0.0) {
        m_views.at(i)->setZoom(saved.zoom);
        m_views.at(i)->setScrollPosition(saved.horizontal, saved.vertical);
    }
}

CxGraphicsView* CxImageView::currentView() const
{
    // m_currentTab starts at 0 before any tab exists, so it is checked against m_views.
    return m_currentTab >= 0 && m_currentTab < m_views.size() ? m_views.at(m_currentTab) : nullptr;
}

QString CxImageView::imageDescription() const
{
    QMutexLocker lock(&m_lock);
    // Both descriptions are of the original image, such as RAW BGGR (12bits) 1280x1024, and are
    // empty without a frame.
    return m_imageData ? ImageInfoDescription(origImageInfo(m_imageData)) : QString();
}

QString CxImageView::imageShortDescription() const
{
    QMutexLocker lock(&m_lock);
    return m_imageData ? ImageFormatName(origImageInfo(m_imageData)) : QString();
}

QString CxImageView::pixelValue(const QPoint& pos) const
{
    QMutexLocker lock(&m_lock);
    if (!m_imageData)
        return QString();
    // For a view-data frame the read-out comes from the original image, not from the pixels the
    // frame holds.
    if (auto* view = qobject_cast<const CxViewImageData*>(m_imageData))
        return pixelValue(view->origImage(), pos);
    return pixelValue(m_imageData->image(), pos);
}

} // namespace zv
