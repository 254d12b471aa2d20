#pragma once

// Adding and dropping the alpha channel of an interleaved colour image. The rectangle forms
// convert a rectangle of the source into the top-left corner of the destination, the
// whole-image forms the whole source. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

#include <QRect>

#include <cstdint>

namespace zv {

// 4 channels to 3 of any numeric type: red, green and blue moved by logical channel, alpha
// dropped. The whole-image form wants dst exactly src's size.
ZVCORE_EXPORT unsigned int ConvertRGBAToRGB(const SxImageBuf& src, const QRect& rect,
                                            SxImageBuf& dst);
ZVCORE_EXPORT unsigned int ConvertRGBAToRGB(const SxImageBuf& src, SxImageBuf& dst);

// The same for uint8 images only; the whole-image form takes a dst at least src's size.
ZVCORE_EXPORT unsigned int ConvertRGBA8ToRGB8(const SxImageBuf& src, const QRect& rect,
                                              SxImageBuf& dst);
ZVCORE_EXPORT unsigned int ConvertRGBA8ToRGB8(const SxImageBuf& src, SxImageBuf& dst);

// 3 uint8 channels to 4: bytes 0, 1, 2 copied in memory order whatever the channel layouts,
// byte 3 set to alpha.
ZVCORE_EXPORT unsigned int ConvertRGB8ToRGBA8(const SxImageBuf& src, const QRect& rect,
                                              SxImageBuf& dst, std::uint8_t alpha);
ZVCORE_EXPORT unsigned int ConvertRGB8ToRGBA8(const SxImageBuf& src, SxImageBuf& dst,
                                              std::uint8_t alpha);

} // namespace zv
