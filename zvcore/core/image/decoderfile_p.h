#pragma once

// The file that an image load reads. It is opened once, and the format probe, the header check
// and the decoder all read that open file, so that what the check vetted is what the decoder
// reads, whatever happens to the name meanwhile (a new version renamed over it, a deletion).
// The load learns whether the file itself stayed as it was to the last pixel: a camera or a
// copy writing into a folder may cut a file short or rewrite it while it is read, and some
// decoders take a short read for pixels.

#include "zvcore/core/image/bytedigest_p.h"
#include "zvcore/core/image/readruns_p.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ctime>
#include <memory>

namespace zv {

class CxDecoderFile
{
public:
    // Opens the file at path (local 8-bit bytes) for reading.
    explicit CxDecoderFile(const QByteArray& path);
    ~CxDecoderFile();
    CxDecoderFile(const CxDecoderFile&) = delete;
    CxDecoderFile& operator=(const CxDecoderFile&) = delete;

    bool isOpen() const;
    const QByteArray& path() const;
    // The file's size when it was opened.
    std::uint64_t size() const;

    // Whether FreeImage's decoder fif takes the file's first bytes for its format.
    bool validate(FREE_IMAGE_FORMAT fif);
    // FreeImage's decoder fif reads the file from its start; nullptr when it fails. load serves
    // the header check; decode is the load of the pixels, which askedPastEnd, decodedBytesFault
    // and the read observer see. A decode reads every byte from the file again: nothing read ahead
    // before it is handed on, since the file may have been written meanwhile.
    FIBITMAP* load(FREE_IMAGE_FORMAT fif, int flags);
    FIBITMAP* decode(FREE_IMAGE_FORMAT fif, int flags);

    // Bytes [offset, offset + count) for count up to 64 KiB, valid until the next read, or
    // nullptr when the file ends before them.
    const unsigned char* at(std::uint64_t offset, std::uint64_t count);
    // Copies up to bytes bytes from offset on; returns how many there were.
    std::uint64_t read(unsigned char* buffer, std::uint64_t bytes, std::uint64_t offset);
    // The file's size now.
    std::uint64_t currentSize() const;

    // Why what was read must not be taken for the file that was opened: it could not be read,
    // or it was cut short or written since (its size or modification time moved). Empty when
    // the file stayed as it was opened, or was never opened.
    QString fault() const;

    // Whether the file's change time moved since it was opened. A rename, a link or new
    // permissions move it, and so does a rewrite that set its times back afterwards.
    bool statusChanged() const;

    // Reads again, from the open file, every byte that the last decode's decoder took, in the
    // order it took them. Why they must not be taken for what the decode read: some differ now
    // or cannot be read. Empty when they all read the same.
    QString decodedBytesFault();

    // Whether the decode asked for bytes from the end of the file on.
    bool askedPastEnd() const;

private:
    // FreeImage's read, seek and tell, in the C runtime's terms.
    static unsigned DLL_CALLCONV readProc(void* buffer, unsigned size, unsigned count,
                                          fi_handle handle);
    static int DLL_CALLCONV seekProc(fi_handle handle, long offset, int origin);
    static long DLL_CALLCONV tellProc(fi_handle handle);
    static FreeImageIO s_io; // FreeImage takes it by a pointer to non-const
    bool fillWindow(std::uint64_t offset);
    // A read of the file; taken: the bytes go to the decoder.
    std::uint64_t readFile(unsigned char* buffer, std::uint64_t bytes, std::uint64_t offset,
                           bool taken);
    // Keeps what a decode hands its decoder: the bytes in the digest, where they came from.
    void take(const unsigned char* bytes, std::uint64_t count, std::uint64_t offset);
    // What the decoder takes from the window is one span, up to the last read's end, while its
    // reads follow one another there: a decoder that takes a byte or two a call (run-length
    // data) would otherwise pay a digest update and a run for each. keepSpan takes the span,
    // before the decoder takes bytes elsewhere, before the window changes and when the decode
    // ends.
    void keepSpan();
    // Before the first read of a probe or a load.
    void startReading();
    std::uint64_t readAt(unsigned char* buffer, std::uint64_t bytes, std::uint64_t offset,
                         int& error) const;

    static constexpr std::uint64_t kWindowBytes = 64 * 1024;
    // Reads longer than this that the window does not hold (strips, rows) go straight to the
    // file, as the C library's buffered reads do: a refill for them would read bytes that the
    // decoder may never take. One that goes on from the last read and is shorter than the
    // window refills it instead: the next ones most likely follow.
    static constexpr std::uint64_t kDirectReadBytes = 4 * 1024;
    // Large reads are digested in pieces that stay in the processor's cache.
    static constexpr std::uint64_t kDigestPieceBytes = 256 * 1024;
    static constexpr std::uint64_t kNoRead = ~std::uint64_t(0);
    static constexpr std::uint64_t kNoSpan = ~std::uint64_t(0);
    QByteArray m_path;
    int m_fd = -1;
    std::uint64_t m_openedSize = 0;
    timespec m_openedModified{};
    timespec m_openedChanged{};
    std::uint64_t m_pos = 0;                   // where FreeImage reads next
    std::unique_ptr<unsigned char[]> m_window; // the bytes read ahead for small reads
    std::uint64_t m_windowStart = 0;
    std::uint64_t m_windowBytes = 0;
    std::uint64_t m_readEnd = kNoRead;   // where the last read ended
    std::uint64_t m_spanStart = kNoSpan; // where the window's bytes taken and not kept start
    bool m_decoding = false;
    bool m_endedEarly = false; // a read met the end before the size at opening
    bool m_askedPastEnd = false;
    int m_readError = 0;         // errno of a failed read
    CxByteDigest m_decodeDigest; // of the bytes the decoder took, as it took them
    CxReadRuns m_decodeReads;    // where those bytes came from
};

// The refusal of a load whose file was written while it was read.
QString FileChangedWhileRead();

// Called before each read that a decode makes of a file, with the file's path and the offset
// of the read; tests change the file or its name there, as another program may. Returns the
// observer it replaces; nullptr removes it.
using DecoderReadObserver = void (*)(const QByteArray& path, std::uint64_t offset);
DecoderReadObserver SetDecoderReadObserver(DecoderReadObserver observer);

} // namespace zv
