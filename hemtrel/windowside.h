#pragma once

// The side of a calculation window from its stored half size, as every text and drawing of a
// window shows it.

#include <QVariant>

namespace hm {
namespace gui {

// 2 * half + 1 in 64 bits: any stored int gives its true, odd side; a missing half size counts
// as 0.
inline qint64 WindowSide(const QVariant& halfSize) { return 2 * qint64(halfSize.toInt()) + 1; }

} // namespace gui
} // namespace hm
