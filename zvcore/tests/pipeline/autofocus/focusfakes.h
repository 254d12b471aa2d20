#pragma once

// A simulated focusing bench: a scene of image planes stacked along Z, a camera source that
// captures the plane at the drive's present position, a focus drive over 0-10 mm in steps of
// 0.5 mm that moves at once, and a sweeping algorithm that measures each position by the
// variance of the Laplacian. The scene keeps one logical clock for captures and moves, so the
// algorithm can tell a frame captured before its last move (stale) from a fresh one.

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/pipeline/autofocus/focusalgorithm.h"
#include "zvcore/pipeline/autofocus/focuscontroller.h"
#include "zvcore/pipeline/pipe/datasource.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace zvtest {

// Single-channel 16-bit planes, plane k at k x spacing mm.
class SimScene
{
public:
    SimScene(int width, int height, std::vector<std::vector<std::uint16_t>> planes,
             double spacingMm)
        : m_width(width), m_height(height), m_planes(std::move(planes)), m_spacing(spacingMm)
    {}

    double positionMm() const
    {
        QMutexLocker locker(&m_mutex);
        return m_positionMm;
    }
    void move(double mm)
    {
        QMutexLocker locker(&m_mutex);
        m_positionMm = mm;
        m_lastMove = ++m_clock;
    }
    // The clock reading of the last move.
    std::uint64_t lastMove() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lastMove;
    }
    // A new frame of the plane under the drive, stamped with the clock; null when the memory
    // is not there.
    zv::CxImageData* capture(int frameNo)
    {
        QMutexLocker locker(&m_mutex);
        const long k = std::lround(m_positionMm / m_spacing);
        const int plane = int(std::clamp<long>(k, 0, long(m_planes.size()) - 1));
        zv::SxImageBuf image;
        if (zv::AllocBuffer(image, m_width, m_height, 1, zv::eUInt16, 0, 16, zv::ePixel, false,
                            zv::eNoCompression) != 0)
            return nullptr;
        for (int r = 0; r < m_height; ++r)
            std::memcpy(image.data + std::size_t(r) * std::size_t(image.stride),
                        m_planes[std::size_t(plane)].data() + std::size_t(r) * std::size_t(m_width),
                        std::size_t(m_width) * sizeof(std::uint16_t));
        const std::uint64_t now = ++m_clock;
        m_planeAt[now] = plane;
        auto* data = new zv::CxImageData;
        data->setImageShallow(image, frameNo, now, QDateTime());
        return data;
    }
    // The plane captured at a clock reading, -1 when none was.
    int planeAt(std::uint64_t clock) const
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_planeAt.find(clock);
        return it == m_planeAt.end() ? -1 : it->second;
    }

private:
    mutable QMutex m_mutex;
    int m_width;
    int m_height;
    std::vector<std::vector<std::uint16_t>> m_planes;
    double m_spacing;
    double m_positionMm = 0;
    std::uint64_t m_clock = 0;
    std::uint64_t m_lastMove = 0;
    std::map<std::uint64_t, int> m_planeAt;
};

// A camera that captures the scene on each tick (push feed) or request.
class SimSource : public zv::IxDataSource
{
    Q_OBJECT

public:
    explicit SimSource(SimScene* scene) : zv::IxDataSource({}), m_scene(scene) {}
    ~SimSource() override { finishThread(); }

    ExSourceType sourceType() const override { return eVideo; }
    bool currentOutputDataInfo(zv::IxDataInfo*& info, zv::CxMetadata*) override
    {
        info = new zv::CxImageDataInfo();
        return true;
    }

public slots:
    void tick()
    {
        if (isStarted())
            produce();
    }

protected:
    void onRequestData() override { produce(); }
    void triggerDataLow() override { produce(); }

private:
    void produce()
    {
        QMutexLocker locker(&m_outputMutex);
        zv::CxImageData* data = m_scene->capture(m_next++);
        if (data && !addToOutputData_noLock(data))
            delete data;
    }

    SimScene* m_scene;
    int m_next = 0;
};

// A drive over 0-10 mm in steps of 0.5 mm that reaches each position at once.
class SimController : public zv::IxFocusController
{
    Q_OBJECT

public:
    explicit SimController(SimScene* scene) : m_scene(scene) {}

    zv::CxLength minPosition() override { return {0.0, zv::CxUnits::eMillimeter}; }
    zv::CxLength maxPosition() override { return {10.0, zv::CxUnits::eMillimeter}; }
    zv::CxLength position() override { return {m_scene->positionMm(), zv::CxUnits::eMillimeter}; }
    bool setPosition(const zv::CxLength& position) override
    {
        m_scene->move(
            zv::CxUnits::convertLength(position.value, position.unit, zv::CxUnits::eMillimeter));
        return true;
    }
    zv::CxLength positionStep() override { return {0.5, zv::CxUnits::eMillimeter}; }

private:
    SimScene* m_scene;
};

// Variance of the Laplacian of a single-channel 16-bit image, the border mirrored
// (d c b a | a b c d); the population variance.
inline double VarianceOfLaplacian(const zv::SxImageBuf& image)
{
    const int w = image.width, h = image.height;
    auto at = [&](int x, int y) {
        x = x < 0 ? -x - 1 : x >= w ? 2 * w - x - 1 : x;
        y = y < 0 ? -y - 1 : y >= h ? 2 * h - y - 1 : y;
        const auto* row = reinterpret_cast<const std::uint16_t*>(
            image.data + std::size_t(y) * std::size_t(image.stride));
        return double(row[x]);
    };
    std::vector<double> lap;
    lap.reserve(std::size_t(w) * std::size_t(h));
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v =
                at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) - 4 * at(x, y);
            lap.push_back(v);
            sum += v;
        }
    const double mean = sum / double(lap.size());
    double squares = 0;
    for (double v : lap)
        squares += (v - mean) * (v - mean);
    return squares / double(lap.size());
}

// Visits every step of the controller, one fresh frame each, and takes the sharpest. Frames
// captured before the last move are refused. Emits focusingFinished() from the thread that
// handed it the last frame, or from the cancelling one.
class SweepAlgorithm : public zv::IxFocusAlgorithm
{
    Q_OBJECT

public:
    explicit SweepAlgorithm(SimScene* scene) : m_scene(scene) {}

    QString name() override { return QStringLiteral("Sweep"); }
    QString description() override { return QStringLiteral("Visits every step."); }
    bool hasSettingsWidget() override { return false; }
    QWidget* settingsWidget() override { return nullptr; }
    bool processImage(zv::CxImageData* image) override
    {
        {
            QMutexLocker locker(&m_mutex);
            ++m_offered;
            if (!m_focusing)
                return false;
            if (image->timestamp() <= m_movedAt) {
                ++m_stale;
                return false;
            }
            m_curve.append(
                {m_controller->positionForSteps(m_step), VarianceOfLaplacian(image->image())});
            m_measured.push_back(image->timestamp());
            delete image;
            if (++m_step <= m_controller->stepsCount()) {
                m_controller->setPositionSteps(m_step);
                m_movedAt = m_scene->lastMove();
                return true;
            }
            const auto best =
                std::max_element(m_curve.cbegin(), m_curve.cend(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            m_position = best->first;
            m_focusing = false;
        }
        emit focusingFinished();
        return true;
    }
    bool acceptsData(int) override { return m_focusing; }
    bool isFocusing() override { return m_focusing; }
    void setController(zv::IxFocusController* controller) override
    {
        QMutexLocker locker(&m_mutex);
        m_controller = controller;
    }
    void saveSettings(QSettings*) override {}
    void loadSettings(QSettings*) override {}
    void focusingCurve(QList<QPair<zv::CxLength, double>>& curve) override
    {
        QMutexLocker locker(&m_mutex);
        curve = m_curve;
    }
    void focusPosition(zv::CxLength& position) override
    {
        QMutexLocker locker(&m_mutex);
        position = m_position;
    }

    // The clock readings of the frames measured in the last run, in order.
    std::vector<std::uint64_t> measured() const
    {
        QMutexLocker locker(&m_mutex);
        return m_measured;
    }
    int stale() const
    {
        QMutexLocker locker(&m_mutex);
        return m_stale;
    }
    int offered() const
    {
        QMutexLocker locker(&m_mutex);
        return m_offered;
    }

public slots:
    bool startFocusing() override
    {
        QMutexLocker locker(&m_mutex);
        if (m_focusing || !m_controller)
            return false;
        m_curve.clear();
        m_measured.clear();
        m_position = {};
        m_step = 0;
        m_controller->setPositionSteps(0);
        m_movedAt = m_scene->lastMove();
        m_focusing = true;
        return true;
    }
    void cancelFocusing() override
    {
        {
            QMutexLocker locker(&m_mutex);
            m_focusing = false;
        }
        emit focusingFinished();
    }

private:
    mutable QMutex m_mutex;
    SimScene* m_scene;
    zv::IxFocusController* m_controller = nullptr;
    std::atomic<bool> m_focusing{false};
    int m_step = 0;
    std::uint64_t m_movedAt = 0;
    int m_stale = 0;
    int m_offered = 0;
    QList<QPair<zv::CxLength, double>> m_curve;
    std::vector<std::uint64_t> m_measured;
    zv::CxLength m_position;
};

} // namespace zvtest
