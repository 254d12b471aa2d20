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
#include <new>

namespace zv {

namespace {

std::atomic<DecoderReadObserver> g_readObserver{nullptr};

bool operator==(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Loaders never write.
unsigned DLL_CALLCONV WriteNothing(void*, unsigned, unsigned, fi_handle) { return 0; }

} // namespace

FreeImageIO CxDecoderFile::s_io{&CxDecoderFile::readProc, &WriteNothing, &CxDecoderFile::seekProc,
                                &CxDecoderFile::tellProc};

QString FileChangedWhileRead() { return QStringLiteral("The file changed while it was read."); }

DecoderReadObserver SetDecoderReadObserver(DecoderReadObserver observer)
{
    return g_readObserver.exchange(observer);
}

CxDecoderFile::CxDecoderFile(const QByteArray& path) : m_path(path)
{
    m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) {
        m_openedSize = std::uint64_t(st.st_size);
        m_openedModified = st.st_mtim;
        m_openedChanged = st.st_ctim;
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

bool CxDecoderFile::isOpen() const { return m_fd >= 0; }

const QByteArray& CxDecoderFile::path() const { return m_path; }

std::uint64_t CxDecoderFile::size() const { return m_openedSize; }

std::uint64_t CxDecoderFile::currentSize() const
{
    struct stat st;
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

bool CxDecoderFile::validate(FREE_IMAGE_FORMAT fif)
{
    if (m_fd < 0)
        return false;
    startReading();
    return FreeImage_ValidateFromHandle(fif, &s_io, static_cast<fi_handle>(this)) != FALSE;
}

FIBITMAP* CxDecoderFile::decode(FREE_IMAGE_FORMAT fif, int flags)
{
    // Without a digest (short of memory) the bytes cannot be compared: a load that needs the
    // comparison is refused.
    m_decodeDigest.reset();
    m_decodeReads.clear();
    m_decoding = true;
    m_askedPastEnd = false;
    m_windowBytes = 0;
    FIBITMAP* dib = load(fif, flags);
    keepSpan();
    m_decoding = false;
    return dib;
}

FIBITMAP* CxDecoderFile::load(FREE_IMAGE_FORMAT fif, int flags)
{
    if (m_fd < 0)
        return nullptr;
    startReading();
    return FreeImage_LoadFromHandle(fif, &s_io, static_cast<fi_handle>(this), flags);
}

QString CxDecoderFile::fault() const
{
    if (m_fd < 0)
        return QString();
    struct stat st;
    const int error = m_readError != 0 ? m_readError : ::fstat(m_fd, &st) != 0 ? errno : 0;
    if (error != 0)
        return QStringLiteral("The file cannot be read: %1").arg(qt_error_string(error));
    // The change time is left out: it also moves when only the name or the metadata changes
    // (a rename, a link, permissions), which leaves the bytes read as they were.
    if (m_endedEarly || std::uint64_t(st.st_size) != m_openedSize ||
        !(st.st_mtim == m_openedModified))
        return FileChangedWhileRead();
    return QString();
}

bool CxDecoderFile::statusChanged() const
{
    struct stat st;
    return m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !(st.st_ctim == m_openedChanged));
}

QString CxDecoderFile::decodedBytesFault()
{
    CxByteDigest again;
    int error = 0;
    const CxReadRuns::ExReadAgain read =
        !m_decodeDigest.isValid() || !again.isValid()
            ? CxReadRuns::ExReadAgain::OutOfMemory
            : m_decodeReads.digestAgain(
                  [this](unsigned char* buffer, std::uint64_t bytes, std::uint64_t offset,
                         int& readError) { return readAt(buffer, bytes, offset, readError); },
                  again, error);
    switch (read) {
    case CxReadRuns::ExReadAgain::OutOfMemory:
        return QStringLiteral("Memory allocation failed");
    case CxReadRuns::ExReadAgain::CameShort:
        return error != 0
                   ? QStringLiteral("The file cannot be read: %1").arg(qt_error_string(error))
                   : FileChangedWhileRead();
    case CxReadRuns::ExReadAgain::Read:
        break;
    }
    return again.value() == m_decodeDigest.value() ? QString() : FileChangedWhileRead();
}

bool CxDecoderFile::askedPastEnd() const { return m_askedPastEnd; }

unsigned DLL_CALLCONV CxDecoderFile::readProc(void* buffer, unsigned size, unsigned count,
                                              fi_handle handle)
{
    if (size == 0 || count == 0)
        return 0;
    auto* file = static_cast<CxDecoderFile*>(handle);
    if (file->m_decoding) {
        if (const DecoderReadObserver observer = g_readObserver.load())
            observer(file->m_path, file->m_pos);
    }
    const std::uint64_t got =
        file->read(static_cast<unsigned char*>(buffer), std::uint64_t(size) * count, file->m_pos);
    file->m_pos += got;
    if (got == 0 && file->m_decoding)
        file->m_askedPastEnd = true;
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
    case SEEK_END:
        base = std::int64_t(file->currentSize());
        break;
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

const unsigned char* CxDecoderFile::at(std::uint64_t offset, std::uint64_t count)
{
    const auto covers = [&] {
        return offset >= m_windowStart && offset - m_windowStart <= m_windowBytes &&
               count <= m_windowBytes - (offset - m_windowStart);
    };
    if (count > kWindowBytes || (!covers() && (!fillWindow(offset) || !covers())))
        return nullptr;
    return m_window.get() + (offset - m_windowStart);
}

// Small reads (headers, chunks, a JPEG's input buffer) are served from a window read ahead,
// which the probe and the header check share and each decode fills afresh, and so are reads
// that go on from the last one (rows, strips in the file's order); longer ones that jump (a
// strip of each plane in turn) go straight into the decoder's memory.
std::uint64_t CxDecoderFile::read(unsigned char* buffer, std::uint64_t bytes, std::uint64_t offset)
{
    // Most reads go on from the last one within the window: a span is open only while the last
    // read ended in it.
    if (offset == m_readEnd && m_spanStart != kNoSpan &&
        bytes <= m_windowStart + m_windowBytes - offset) {
        std::memcpy(buffer, m_window.get() + (offset - m_windowStart), bytes);
        m_readEnd = offset + bytes;
        return bytes;
    }
    std::uint64_t done = 0;
    while (done < bytes) {
        const std::uint64_t pos = offset + done;
        const std::uint64_t windowEnd = m_windowStart + m_windowBytes;
        if (pos >= m_windowStart && pos < windowEnd) {
            const std::uint64_t n = std::min(bytes - done, windowEnd - pos);
            std::memcpy(buffer + done, m_window.get() + (pos - m_windowStart), n);
            if (pos != m_readEnd || m_spanStart == kNoSpan) {
                keepSpan();
                m_spanStart = pos;
            }
            m_readEnd = pos + n;
            done += n;
            continue;
        }
        // A window shorter than its size ends where the file did.
        if (pos == windowEnd && m_windowBytes > 0 && m_windowBytes < kWindowBytes)
            break;
        const std::uint64_t rest = bytes - done;
        if (rest > kDirectReadBytes && !(pos == m_readEnd && rest < kWindowBytes)) {
            keepSpan();
            const std::uint64_t got = readFile(buffer + done, rest, pos, true);
            m_readEnd = pos + got;
            done += got;
            break;
        }
        if (!fillWindow(pos))
            break;
    }
    return done;
}

bool CxDecoderFile::fillWindow(std::uint64_t offset)
{
    keepSpan();
    if (m_window == nullptr)
        m_window.reset(new unsigned char[kWindowBytes]);
    m_windowStart = offset;
    m_windowBytes = readFile(m_window.get(), kWindowBytes, offset, false);
    return m_windowBytes > 0;
}

std::uint64_t CxDecoderFile::readFile(unsigned char* buffer, std::uint64_t bytes,
                                      std::uint64_t offset, bool taken)
{
    // Large reads for the decoder go in pieces, each digested while it is still in the
    // processor's cache.
    const bool inPieces = taken && m_decoding;
    std::uint64_t done = 0;
    int error = 0;
    while (done < bytes) {
        const std::uint64_t want =
            inPieces ? std::min(bytes - done, kDigestPieceBytes) : bytes - done;
        const std::uint64_t got = readAt(buffer + done, want, offset + done, error);
        if (taken)
            take(buffer + done, got, offset + done);
        done += got;
        if (got < want)
            break;
    }
    if (error != 0)
        m_readError = error;
    else if (done < bytes && offset + done < m_openedSize)
        m_endedEarly = true;
    return done;
}

// What the decoder takes is kept as a digest and where it came from, so that the bytes can be
// read again and compared without a second decode. A window refill is not: most of its bytes
// may never reach the decoder.
void CxDecoderFile::take(const unsigned char* bytes, std::uint64_t count, std::uint64_t offset)
{
    if (!m_decoding || count == 0)
        return;
    m_decodeDigest.update(bytes, count);
    m_decodeReads.add(offset, count);
}

void CxDecoderFile::keepSpan()
{
    if (m_spanStart == kNoSpan)
        return;
    const std::uint64_t start = m_spanStart;
    m_spanStart = kNoSpan;
    take(m_window.get() + (start - m_windowStart), m_readEnd - start, start);
}

void CxDecoderFile::startReading()
{
    m_pos = 0;
    m_readEnd = kNoRead;
    m_spanStart = kNoSpan;
}

std::uint64_t CxDecoderFile::readAt(unsigned char* buffer, std::uint64_t bytes,
                                    std::uint64_t offset, int& error) const
{
    error = 0;
    if (m_fd < 0)
        return 0;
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
            error = errno;
        break;
    }
    return done;
}

} // namespace zv
