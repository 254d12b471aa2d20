/*
 * Decoder messages from FreeImage and libtiff arrive through process-wide callbacks, which turn
 * them into text, classify them, and then drop them, log them or record them in per-thread state.
 * A CxDecodeWatch arms that state for its thread when it is built and puts back the previous state
 * when it is destroyed. While a watch is armed, a fatal message is kept for the loader instead of
 * being logged. The watch's constructor installs the callbacks itself, so it works even when
 * nothing has called RouteDecoderMessages before.
 */
#include "zvcore/core/image/decodermessages_p.h"

#include "zvcore/core/log/log.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <cstdarg>
#include <iterator>
#include <mutex>

namespace zv {

namespace {

// The state is set to active only while a watch lives on the thread; failed stays set once raised,
// and message keeps the text of the first fatal message.
struct SxWatchState {
    bool active = false;
    bool failed = false;
    QString message;
};

SxWatchState& ThreadState()
{
    // The state is per thread, so a message is recorded only in the state of the thread the
    // callback runs on.
    thread_local SxWatchState state;
    return state;
}

// FreeImage messages that leave the pixels whole: colour-profile remarks of the PNG reader
// and JPEG notes about bytes between segments, the JFIF version or an ICC marker.
constexpr const char* kHarmlessFreeImage[] = {
    "iCCP:", "sRGB", "extraneous bytes before marker", "unknown JFIF revision", "bad ICC marker",
};

// The match is case-insensitive and finds a word anywhere in the text; an empty range never
// matches.
bool ContainsAny(const QString& text, const char* const* first, const char* const* last)
{
    for (; first != last; ++first)
        if (text.contains(QLatin1String(*first), Qt::CaseInsensitive))
            return true;
    return false;
}

void Report(ExDecoderChannel channel, const QString& text)
{
    switch (ClassifyDecoderMessage(channel, text)) {
    case ExDecoderVerdict::Silent:
        return;
    case ExDecoderVerdict::Note:
        LogWarning(text);
        return;
    case ExDecoderVerdict::Fatal:
        break;
    }
    SxWatchState& state = ThreadState();
    if (!state.active) {
        LogError(text);
        return;
    }
    // Only the first fatal message is kept: with errors "A" then "B", message() gives "A", and
    // both set failed.
    if (!state.failed)
        state.message = text;
    state.failed = true;
}

void OnFreeImageMessage(FREE_IMAGE_FORMAT, const char* message)
{
    Report(ExDecoderChannel::FreeImage, QString::fromLocal8Bit(message));
}

QString TiffText(const char* module, const char* format, va_list args)
{
    // This consumes args, which can be read only once, so the text is formatted a single time.
    const QString text = QString::vasprintf(format, args);
    // With module "TIFFReadDirectory" and text "x", the result is "TIFFReadDirectory: x"; a null
    // module leaves the text bare.
    return module != nullptr ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), text)
                             : text;
}

void OnTiffError(const char* module, const char* format, va_list args)
{
    Report(ExDecoderChannel::TiffError, TiffText(module, format, args));
}

void OnTiffWarning(const char* module, const char* format, va_list args)
{
    Report(ExDecoderChannel::TiffWarning, TiffText(module, format, args));
}

} // namespace

void RouteDecoderMessages()
{
    static std::once_flag once;
    // call_once installs the handlers exactly once, even when several threads call this first at
    // the same time.
    std::call_once(once, [] {
        FreeImage_SetOutputMessage(OnFreeImageMessage);
        TIFFSetErrorHandler(OnTiffError);
        TIFFSetWarningHandler(OnTiffWarning);
    });
}

ExDecoderVerdict ClassifyDecoderMessage(ExDecoderChannel channel, const QString& text)
{
    switch (channel) {
    case ExDecoderChannel::TiffError:
        // FreeImage asks libtiff for every Exif tag by number; libtiff calls the ones it does
        // not know an internal error.
        return text.contains(QLatin1String("unknown tag")) ? ExDecoderVerdict::Silent
                                                           : ExDecoderVerdict::Fatal;
    case ExDecoderChannel::TiffWarning:
        return text.contains(QLatin1String("Unknown field with tag")) ? ExDecoderVerdict::Silent
                                                                      : ExDecoderVerdict::Note;
    case ExDecoderChannel::FreeImage:
        break;
    }
    // A FreeImage message is never Silent: a harmless one is a Note and any other is Fatal.
    return ContainsAny(text, std::begin(kHarmlessFreeImage), std::end(kHarmlessFreeImage))
               ? ExDecoderVerdict::Note
               : ExDecoderVerdict::Fatal;
}

CxDecodeWatch::CxDecodeWatch()
{
    RouteDecoderMessages();
    SxWatchState& state = ThreadState();
    // The enclosing watch's state is saved so that the destructor can put it back.
    m_savedActive = state.active;
    m_savedFailed = state.failed;
    m_savedMessage = state.message;
    state = SxWatchState{true, false, QString()};
}

CxDecodeWatch::~CxDecodeWatch()
{
    ThreadState() = SxWatchState{m_savedActive, m_savedFailed, m_savedMessage};
}

// Both accessors read the calling thread's state, so they mean something only on the thread that
// built the watch.
bool CxDecodeWatch::failed() const { return ThreadState().failed; }

QString CxDecodeWatch::message() const { return ThreadState().message; }

} // namespace zv
