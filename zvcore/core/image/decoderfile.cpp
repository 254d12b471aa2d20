#include "zvcore/core/image/decoderfile_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zv {

namespace {

std::atomic<DecoderReadObserver> g_readObserver{nullptr};

SxFileStamp StampOf(const struct stat& st)
{
    SxFileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = std::uint64_t(st.st_size);
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

bool operator==(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Loaders never write.
unsigned DLL_CALLCONV WriteNothing(void*, unsigned, unsigned, fi_handle) { return 0; }

} // namespace

bool operator==(const SxFileStamp& a, const SxFileStamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

bool ReadFileStamp(const QByteArray& path, SxFileStamp& stamp)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return false;
    stamp = StampOf(st);
    return true;
}

DecoderReadObserver SetDecoderReadObserver(DecoderReadObserver observer)
{
    return g_readObserver.exchange(observer);
}

CxDecoderFile::CxDecoderFile(const QByteArray& path) : m_path(path)
{
    m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) {
        m_opened = StampOf(st);
    } else if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CxDecoderFile::~CxDecoderFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FIBITMAP* CxDecoderFile::decode(FREE_IMAGE_FORMAT fif, int flags)
{
    if (m_fd < 0)
        return nullptr;
    FreeImageIO io{&CxDecoderFile::readProc, &WriteNothing, &CxDecoderFile::seekProc,
                   &CxDecoderFile::tellProc};
    return FreeImage_LoadFromHandle(fif, &io, static_cast<fi_handle>(this), flags);
}

QString CxDecoderFile::fault(const SxFileStamp& before) const
{
    if (m_readError != 0)
        return QStringLiteral("The file cannot be read: %1").arg(qt_error_string(m_readError));
    SxFileStamp after;
    if (m_fd < 0 || m_endedEarly || m_opened != before || !ReadFileStamp(m_path, after) ||
        after != before)
        return QStringLiteral("The file changed while it was read.");
    return QString();
}

bool CxDecoderFile::askedPastEnd() const { return m_askedPastEnd; }

unsigned DLL_CALLCONV CxDecoderFile::readProc(void* buffer, unsigned size, unsigned count,
                                              fi_handle handle)
{
    if (size == 0 || count == 0)
        return 0;
    auto* file = static_cast<CxDecoderFile*>(handle);
    const std::uint64_t got =
        file->read(static_cast<unsigned char*>(buffer), std::uint64_t(size) * count);
    return unsigned(got / size);
}

int DLL_CALLCONV CxDecoderFile::seekProc(fi_handle handle, long offset, int origin)
{
    auto* file = static_cast<CxDecoderFile*>(handle);
    std::int64_t base = 0;
    switch (origin) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = std::int64_t(file->m_pos);
        break;
    case SEEK_END: {
        struct stat st;
        if (::fstat(file->m_fd, &st) != 0)
            return -1;
        base = st.st_size;
        break;
    }
    default:
        return -1;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, std::int64_t(offset), &target) || target < 0)
        return -1;
    file->m_pos = std::uint64_t(target);
    return 0;
}

long DLL_CALLCONV CxDecoderFile::tellProc(fi_handle handle)
{
    return long(static_cast<CxDecoderFile*>(handle)->m_pos);
}

// Small reads (headers, chunks, a JPEG's input buffer) are served from a window read ahead;
// large ones (rows, strips) go straight into the decoder's memory.
std::uint64_t CxDecoderFile::read(unsigned char* buffer, std::uint64_t bytes)
{
    if (const DecoderReadObserver observer = g_readObserver.load())
        observer(m_path, m_pos);
    std::uint64_t done = 0;
    while (done < bytes) {
        if (m_pos >= m_windowStart && m_pos < m_windowStart + m_windowBytes) {
            const std::uint64_t n = std::min(bytes - done, m_windowStart + m_windowBytes - m_pos);
            std::memcpy(buffer + done, m_window.get() + (m_pos - m_windowStart), n);
            done += n;
            m_pos += n;
            continue;
        }
        if (bytes - done >= kWindowBytes) {
            const std::uint64_t got = readAt(buffer + done, bytes - done, m_pos);
            done += got;
            m_pos += got;
            break;
        }
        if (m_window == nullptr)
            m_window.reset(new unsigned char[kWindowBytes]);
        m_windowStart = m_pos;
        m_windowBytes = readAt(m_window.get(), kWindowBytes, m_pos);
        if (m_windowBytes == 0)
            break;
    }
    if (done == 0)
        m_askedPastEnd = true;
    return done;
}

std::uint64_t CxDecoderFile::readAt(unsigned char* buffer, std::uint64_t bytes,
                                    std::uint64_t offset)
{
    // Linux reads at most about 2 GiB at once.
    constexpr std::uint64_t kMaxRead = std::uint64_t(1) << 30;
    std::uint64_t done = 0;
    while (done < bytes) {
        if (offset + done > std::uint64_t(std::numeric_limits<off_t>::max()))
            break;
        const ssize_t got =
            ::pread(m_fd, buffer + done, std::min(bytes - done, kMaxRead), off_t(offset + done));
        if (got > 0) {
            done += std::uint64_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            m_readError = errno;
        else if (offset + done < m_opened.size)
            m_endedEarly = true;
        break;
    }
    return done;
}

} // namespace zv
