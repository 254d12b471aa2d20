#pragma once

// What the file decoders say while they work: FreeImage's output messages and libtiff's
// errors and warnings, which both reach process-wide handlers. During a load, an error or a
// truncation warning means the pixels are incomplete even when a bitmap comes back, so the
// load watches for them on its own thread. Harmless notes (an unknown tag, a colour profile
// remark) are dropped or go to the log as warnings, never to standard error directly.

#include <QString>

namespace zv {

// Installs the handlers once per process; every load and save calls it first.
void RouteDecoderMessages();

// Whether a decoder message during a load makes it fail: every FreeImage message and libtiff
// error but the known-harmless ones. libtiff warnings never do.
enum class ExDecoderChannel { FreeImage, TiffError, TiffWarning };
enum class ExDecoderVerdict { Fatal, Note, Silent };
ExDecoderVerdict ClassifyDecoderMessage(ExDecoderChannel channel, const QString& text);

// Collects the fatal messages of the calling thread while it lives; loads do not nest, but a
// watch restores the one it replaced.
class CxDecodeWatch
{
public:
    CxDecodeWatch();
    ~CxDecodeWatch();
    CxDecodeWatch(const CxDecodeWatch&) = delete;
    CxDecodeWatch& operator=(const CxDecodeWatch&) = delete;

    bool failed() const;
    // The first fatal message.
    QString message() const;

private:
    bool m_savedActive;
    bool m_savedFailed;
    QString m_savedMessage;
};

} // namespace zv
