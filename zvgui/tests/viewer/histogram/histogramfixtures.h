#pragma once

// What the histogram tests share: a watched image that a test fills and replaces at will,
// image frames made from a few numbers, frames that hold the worker's thread inside a
// calculation until the test lets it go, and a hold of a thread between two queued calls.

#include "zvgui/viewer/views/watchedimage.h"

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace histtest {

// An image of the given shape whose sample s (counted over every sample in memory order,
// row padding left out) is value(s).
inline zv::SxImageBuf MakeImage(int width, int height, int channels, zv::ExImageDataType type,
                                int bits, zv::ExBayerGrid grid,
                                const std::function<unsigned(std::int64_t)>& value)
{
    zv::SxImageBuf img;
    zv::AllocBuffer(img, width, height, channels, type, 0, bits, zv::ePixel, true,
                    zv::eNoCompression);
    img.bayerGrid = grid;
    const int size = zv::DataTypeSampleSize(type);
    std::int64_t s = 0;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = img.data + std::int64_t(y) * img.stride;
        for (int x = 0; x < width * channels; ++x, ++s) {
            const std::uint64_t v = value(s);
            std::memcpy(row + std::int64_t(x) * size, &v, std::size_t(size)); // little endian
        }
    }
    return img;
}

inline zv::CxImageData* Frame(const zv::SxImageBuf& img)
{
    auto* data = new zv::CxImageData;
    data->setImageShallow(img, 0, 0, QDateTime());
    return data;
}

// Holds the worker's thread when it reaches the image it evaluates, until released.
struct Gate {
    QSemaphore entered;
    QSemaphore open;
    // Of the thread that waited, written before entered is released.
    QString threadName;
    QThread* thread = nullptr;
};

// Holds a thread in its event loop, before any call queued to it later, until released or
// destroyed; destroyed before the thread ends.
class ThreadHold
{
public:
    explicit ThreadHold(QThread* thread)
        : m_state(std::make_shared<State>()), m_context(new QObject)
    {
        m_context->moveToThread(thread);
        QMetaObject::invokeMethod(
            m_context,
            [state = m_state] {
                state->entered.release();
                state->open.acquire();
            },
            Qt::QueuedConnection);
    }
    ~ThreadHold()
    {
        release();
        m_context->deleteLater(); // on its own thread
    }
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

    bool waitUntilHeld() { return m_state->entered.tryAcquire(1, 30000); }
    void release()
    {
        if (!m_released)
            m_state->open.release();
        m_released = true;
    }

private:
    struct State {
        QSemaphore entered;
        QSemaphore open;
    };
    std::shared_ptr<State> m_state;
    QObject* m_context;
    bool m_released = false;
};

// A display frame whose source image, read on any thread but the GUI thread, waits at the
// gate.
class GatedFrame : public zv::CxViewImageData
{
public:
    GatedFrame(const zv::SxImageBuf& orig, std::shared_ptr<Gate> gate) : m_gate(std::move(gate))
    {
        setOrigImageShallow(orig);
    }
    GatedFrame(const GatedFrame& other) : zv::CxViewImageData(other), m_gate(other.m_gate) {}
    zv::IxData* clone() const override { return new GatedFrame(*this); }
    const zv::SxImageBuf& origImage() const override
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            m_gate->threadName = QThread::currentThread()->objectName();
            m_gate->thread = QThread::currentThread();
            m_gate->entered.release();
            m_gate->open.acquire();
        }
        return zv::CxViewImageData::origImage();
    }

private:
    std::shared_ptr<Gate> m_gate;
};

class FakeWatchedImage : public QObject, public zv::IxWatchedImage
{
    Q_OBJECT

public:
    ~FakeWatchedImage() override { delete m_frame; }
    QObject* watchedObject() override { return this; }
    zv::CxImageData* cloneImage() const override
    {
        QMutexLocker lock(&m_mutex);
        ++m_clones;
        return m_frame ? static_cast<zv::CxImageData*>(m_frame->clone()) : nullptr;
    }
    // Takes the frame over and announces it.
    void show(zv::CxImageData* frame)
    {
        {
            QMutexLocker lock(&m_mutex);
            delete m_frame;
            m_frame = frame;
        }
        emit imageUpdated();
    }
    int clones() const
    {
        QMutexLocker lock(&m_mutex);
        return m_clones;
    }

signals:
    void imageUpdated();

private:
    mutable QMutex m_mutex;
    zv::CxImageData* m_frame = nullptr;
    mutable int m_clones = 0;
};

} // namespace histtest
