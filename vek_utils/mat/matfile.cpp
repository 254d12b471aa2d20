/*
 * Maps image sample types to MAT classes and opens and closes MAT files through the matio library.
 * Each file created for writing is registered in a process-wide table keyed by its handle. The
 * writer counts every variable it writes through CountWrittenVariable. MatClose takes that count
 * out before closing the file and compares it with the top-level elements ElementsAreWhole finds
 * in the file.
 */
#include "vek_utils/mat/matfile.h"
#include "vek_utils/mat/matfile_p.h"
#include "vek_utils/mat/matfilecheck_p.h"

#include <QFile>
#include <QHash>
#include <QMutex>

namespace matlab {

namespace {

// The 64-bit integer entries carry 0 bits, so ClassForType finds them for writing but
// ReadableClass never returns them.
constexpr SxSampleClass kSampleClasses[] = {
    {zv::eInt8, MAT_C_INT8, MAT_T_INT8, 8},       {zv::eUInt8, MAT_C_UINT8, MAT_T_UINT8, 8},
    {zv::eInt16, MAT_C_INT16, MAT_T_INT16, 16},   {zv::eUInt16, MAT_C_UINT16, MAT_T_UINT16, 16},
    {zv::eInt32, MAT_C_INT32, MAT_T_INT32, 32},   {zv::eUInt32, MAT_C_UINT32, MAT_T_UINT32, 32},
    {zv::eFloat, MAT_C_SINGLE, MAT_T_SINGLE, 32}, {zv::eDouble, MAT_C_DOUBLE, MAT_T_DOUBLE, 64},
    {zv::eInt64, MAT_C_INT64, MAT_T_INT64, 0},    {zv::eUInt64, MAT_C_UINT64, MAT_T_UINT64, 0},
};

// The library reports neither a full disk nor a failed close: the files created here are read
// back when they are closed and must hold, whole, every variable written into them.
class WrittenFiles
{
public:
    // insert replaces any count left under an address that is being reused.
    static void opened(void* handle)
    {
        QMutexLocker locker(&mutex());
        counts().insert(handle, 0);
    }
    // Handles from MatOpenRead are not in the table, so they are ignored here.
    static void added(void* handle)
    {
        QMutexLocker locker(&mutex());
        const auto it = counts().find(handle);
        if (it != counts().end())
            ++it.value();
    }
    // The variables written into a file created here, or -1 for another handle.
    static qint64 take(void* handle)
    {
        QMutexLocker locker(&mutex());
        const auto it = counts().find(handle);
        if (it == counts().end())
            return -1;
        const qint64 count = it.value();
        counts().erase(it);
        return count;
    }

private:
    // Both the mutex and the table are function-local statics, and every access locks the mutex,
    // so several threads can open and close files.
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QHash<void*, qint64>& counts()
    {
        static QHash<void*, qint64> c;
        return c;
    }
};

} // namespace

const SxSampleClass* ClassForType(zv::ExImageDataType type)
{
    for (const SxSampleClass& c : kSampleClasses)
        if (c.type == type)
            return &c;
    return nullptr;
}

const SxSampleClass* ReadableClass(matio_classes matClass)
{
    for (const SxSampleClass& c : kSampleClasses)
        if (c.matClass == matClass && c.bits > 0)
            return &c;
    return nullptr;
}

void CountWrittenVariable(void* handle) { WrittenFiles::added(handle); }

void* MatOpenWrite(const QString& path)
{
    mat_t* mat = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    if (mat != nullptr)
        WrittenFiles::opened(mat);
    return mat;
}

void* MatOpenRead(const QString& path)
{
    return Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
}

bool MatClose(void* handle)
{
    if (handle == nullptr)
        return false;
    auto* mat = static_cast<mat_t*>(handle);
    // The count is taken out before closing, so a later file at the same address starts afresh.
    // The name is fetched while the handle is still valid.
    const qint64 written = WrittenFiles::take(handle);
    const char* name = Mat_GetFilename(mat);
    const QString path = name != nullptr ? QFile::decodeName(name) : QString();
    if (Mat_Close(mat) != 0)
        return false;
    qint64 elements = 0;
    // A negative count marks a read handle, for which a successful close is enough.
    return written < 0 || (ElementsAreWhole(path, &elements) && elements == written);
}

} // namespace matlab
