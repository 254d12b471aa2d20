/*
 * Maps between the depth combo boxes' indices, their translated texts, bit counts and sample
 * types. The texts are translated in the main dialog's context, so they share its translations.
 */
#include "hemtrel/colordepthindex.h"

#include <QCoreApplication>

namespace hm {
namespace gui {

namespace {

constexpr const char* kContext = "hm::gui::MainDlg";

} // namespace

QString ColorDepthText(int index)
{
    switch (index) {
    case kNoScaleColorDepth:
        return QCoreApplication::translate(kContext, "No scale");
    case 0:
        return QCoreApplication::translate(kContext, "1bit");
    case 10:
        return QCoreApplication::translate(kContext, "32bit (uint32)");
    case 11:
        return QCoreApplication::translate(kContext, "32bit (float)");
    case 12:
        return QCoreApplication::translate(kContext, "64bit (double)");
    default:
        break;
    }
    // Indices 1 to 9 read through their bit count; for example, index 5 gives "12bit".
    if (index >= 1 && index <= 9)
        return QCoreApplication::translate(kContext, "%1bit").arg(BitsFromColorDepthIndex(index));
    return QCoreApplication::translate(kContext, "Uknown color depth");
}

int BitsFromColorDepthIndex(int index)
{
    if (index == 0)
        return 1;
    if (index == 1)
        return 8;
    // Indices 2 to 9 stand for 9 to 16 bits; index 5 gives 12.
    if (index >= 2 && index <= 9)
        return index + 7;
    if (index == 10 || index == 11)
        return 32;
    if (index == 12)
        return 64;
    return 0;
}

int ColorDepthIndex(int dataType, int bits)
{
    switch (dataType) {
    case zv::eUInt8:
        if (bits == 1)
            return 0;
        // Any count from 2 to 8 bits shares index 1, so the exact count is lost and reads back as
        // 8.
        return bits >= 2 && bits <= 8 ? 1 : kUnknownColorDepth;
    case zv::eUInt16:
        // The inverse of index + 7: 12 bits give 5. 16-bit samples with fewer than 9 bits get the
        // unknown index.
        return bits >= 9 && bits <= 16 ? bits - 7 : kUnknownColorDepth;
    case zv::eUInt32:
        return 10;
    case zv::eFloat:
        return 11;
    case zv::eDouble:
        return 12;
    default:
        return kUnknownColorDepth;
    }
}

} // namespace gui
} // namespace hm
