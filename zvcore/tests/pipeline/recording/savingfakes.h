/*
 * A saver that writes nothing and a replaceable free-space query, both reporting to the test what
 * they were asked. SequenceSaver and SingleImageSaver report every open, close, save and their own
 * deletion into a SaverJournal that the test owns, and the journal must outlive them. SaverJournal
 * locks a mutex around its paired index and frame lists, and its counters are atomics, so a saver
 * thread can write while the test thread reads. FakeFreeSpace keeps its state in function-local
 * statics shared by every instance: it resets them and installs its query on construction, and
 * hands nullptr to SetFreeSpaceQuery on destruction, so only one should live at a time.
 */
#pragma once

// A saver that writes nothing and notes what it was asked, and a free-space query under the
// test's control, for the recording tests.

#include "zvcore/core/data/datasaver.h"
#include "zvcore/pipeline/recording/freespace_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

namespace zvtest {

// What a saver was asked, readable from any thread.
class SaverJournal
{
public:
    // Both values are pushed under one lock, so the two lists always have the same length and are
    // paired by position.
    void addSave(int index, int frameNo)
    {
        QMutexLocker locker(&m_mutex);
        m_indices.push_back(index);
        m_frames.push_back(frameNo);
    }
    // Returns a copy, so a test can read it while a saver thread goes on appending.
    std::vector<int> indices() const
    {
        QMutexLocker locker(&m_mutex);
        return m_indices;
    }
    std::vector<int> frames() const
    {
        QMutexLocker locker(&m_mutex);
        return m_frames;
    }
    int saves() const
    {
        QMutexLocker locker(&m_mutex);
        return int(m_indices.size());
    }

    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> deleted{0};
    // Counted by save when opens equals closes, that is, before the first open or after a close
    // with no open since.
    std::atomic<int> savesWhileClosed{0};

private:
    // Mutable so the const getters can lock it.
    mutable QMutex m_mutex;
    std::vector<int> m_indices;
    std::vector<int> m_frames;
};

// Writes a sequence; refuses the indices listed in refused. Deleting it is noted.
class SequenceSaver : public zv::IxImageDataSaver
{
    Q_OBJECT

public:
    explicit SequenceSaver(SaverJournal* journal) : m_journal(journal) {}
    // Lets a test see whether and how often the consumer deleted a saver it was given.
    ~SequenceSaver() override { ++m_journal->deleted; }

    bool open() override
    {
        ++m_journal->opens;
        return openResult;
    }
    bool close() override
    {
        ++m_journal->closes;
        return true;
    }
    bool save(const zv::IxData* d, int frameNo) override
    {
        if (m_journal->opens == m_journal->closes)
            ++m_journal->savesWhileClosed;
        // The caller's index is recorded next to the data's own frame number, before the refusal
        // check, so refused frames still appear in the journal; d is dereferenced and must not be
        // null.
        m_journal->addSave(frameNo, d->frameNo());
        for (int index : refused)
            if (index == frameNo)
                return false;
        return true;
    }
    QList<zv::CxDataFormat> supportedDataFormats() const override { return formats; }
    void setOutputFile(const QString& path) override { m_output = path; }
    QString outputFile() const override { return m_output; }

    // Public, like refused and openResult, so a test can change what the saver claims and does
    // before the pipe starts.
    QList<zv::CxDataFormat> formats{{"Fake sequence (*.fsq)", zv::CxDataFormat::eImageSequence}};
    std::vector<int> refused;
    bool openResult = true;

protected:
    bool save_low(const zv::IxData*, int) override { return false; }

private:
    SaverJournal* m_journal;
    // Its folder, "/recordings/take", is the one the recording tests expect the free-space query
    // to be asked about.
    QString m_output = QStringLiteral("/recordings/take/frame.fsq");
};

// Writes single images only.
class SingleImageSaver : public SequenceSaver
{
    Q_OBJECT

public:
    explicit SingleImageSaver(SaverJournal* journal) : SequenceSaver(journal)
    {
        // Replaces the whole list, so this saver offers only the single-image kind.
        formats = {{"Fake image (*.fim)", zv::CxDataFormat::eSingleImage}};
    }
};

// Replaces the free-space query while it lives: every folder has the room set here.
class FakeFreeSpace
{
public:
    // Resets the shared statics to 2^40 bytes on a non-root volume, room known and no calls, and
    // only then installs the query.
    FakeFreeSpace()
    {
        set(std::int64_t(1) << 40, false);
        known() = true;
        calls() = 0;
        zv::SetFreeSpaceQuery(&FakeFreeSpace::query);
    }
    ~FakeFreeSpace() { zv::SetFreeSpaceQuery(nullptr); }
    // Copying is deleted because every instance installs and removes the same static query.
    FakeFreeSpace(const FakeFreeSpace&) = delete;
    FakeFreeSpace& operator=(const FakeFreeSpace&) = delete;

    static void set(std::int64_t bytes, bool root)
    {
        available() = bytes;
        isRoot() = root;
    }
    static std::atomic<bool>& known()
    {
        static std::atomic<bool> value{true};
        return value;
    }
    static std::atomic<int>& calls()
    {
        static std::atomic<int> value{0};
        return value;
    }
    static QString lastFolder()
    {
        QMutexLocker locker(&mutex());
        return folder();
    }
    static QThread* lastThread()
    {
        QMutexLocker locker(&mutex());
        return thread();
    }

private:
    // Records the asked folder and the calling thread, counts the call, fills in the room set by
    // set, and returns known(), which decides whether the room counts as known.
    static bool query(const QString& path, zv::SxFreeSpace& space)
    {
        {
            QMutexLocker locker(&mutex());
            folder() = path;
            thread() = QThread::currentThread();
        }
        // Counted after the folder and thread are stored, so a test that sees the count rise also
        // reads this call's folder and thread.
        ++calls();
        space.bytesAvailable = available();
        space.isRoot = isRoot();
        return known();
    }
    static std::atomic<std::int64_t>& available()
    {
        static std::atomic<std::int64_t> value{0};
        return value;
    }
    static std::atomic<bool>& isRoot()
    {
        static std::atomic<bool> value{false};
        return value;
    }
    // Guards folder and thread; unlike the other values they are not atomics.
    static QMutex& mutex()
    {
        static QMutex value;
        return value;
    }
    static QString& folder()
    {
        static QString value;
        return value;
    }
    static QThread*& thread()
    {
        static QThread* value = nullptr;
        return value;
    }
};

} // namespace zvtest
