#pragma once

// The file that a decoder reads during a load. FreeImage reads it through this handle rather
// than through its own, so that the load learns whether the file stayed as it was from the
// size check to the last pixel: a camera or a copy writing into a folder may cut a file short
// or rewrite it while it is read, and some decoders take a short read for pixels.

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>

namespace zv {

// Which file a path names and when it last changed; two stamps of a file that nobody wrote
// in between are equal.
struct SxFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    timespec modified{};
    timespec changed{}; // also moved by writes that set the modification time back
};
bool operator==(const SxFileStamp& a, const SxFileStamp& b);
inline bool operator!=(const SxFileStamp& a, const SxFileStamp& b) { return !(a == b); }

// The stamp of the file at path (local 8-bit bytes); false when it cannot be read.
bool ReadFileStamp(const QByteArray& path, SxFileStamp& stamp);

class CxDecoderFile
{
public:
    // Opens the file for reading; decode and fault tell when that failed.
    explicit CxDecoderFile(const QByteArray& path);
    ~CxDecoderFile();
    CxDecoderFile(const CxDecoderFile&) = delete;
    CxDecoderFile& operator=(const CxDecoderFile&) = delete;

    // FreeImage's decoder fif reads the file from its start through this handle; nullptr when
    // the file is not open or the decoder fails.
    FIBITMAP* decode(FREE_IMAGE_FORMAT fif, int flags);

    // Why the bitmap that decode gave must not be taken for the file stamped before the check:
    // the file could not be opened or read, ended before the size it had, or has another stamp
    // now. Empty when the decoder read the file as it was.
    QString fault(const SxFileStamp& before) const;

    // Whether the decoder asked for bytes from the end of the file on.
    bool askedPastEnd() const;

private:
    // FreeImage's read, seek and tell, in the C runtime's terms.
    static unsigned DLL_CALLCONV readProc(void* buffer, unsigned size, unsigned count,
                                          fi_handle handle);
    static int DLL_CALLCONV seekProc(fi_handle handle, long offset, int origin);
    static long DLL_CALLCONV tellProc(fi_handle handle);
    std::uint64_t read(unsigned char* buffer, std::uint64_t bytes);
    std::uint64_t readAt(unsigned char* buffer, std::uint64_t bytes, std::uint64_t offset);

    static constexpr std::uint64_t kWindowBytes = 64 * 1024;
    QByteArray m_path;
    int m_fd = -1;
    SxFileStamp m_opened;                      // the file as it was opened
    std::uint64_t m_pos = 0;                   // where the decoder reads next
    std::unique_ptr<unsigned char[]> m_window; // the bytes read ahead for small reads
    std::uint64_t m_windowStart = 0;
    std::uint64_t m_windowBytes = 0;
    bool m_endedEarly = false; // a read met the end before the size at opening
    bool m_askedPastEnd = false;
    int m_readError = 0; // errno of a failed read
};

// Called before each read that a decoder makes of a file, with the file's path and the
// offset of the read; tests change the file there, as another program may. Returns the
// observer it replaces; nullptr removes it.
using DecoderReadObserver = void (*)(const QByteArray& path, std::uint64_t offset);
DecoderReadObserver SetDecoderReadObserver(DecoderReadObserver observer);

} // namespace zv
