/*
 * Builds display text for an image's pixel layout: grid pattern names, a pixel's channel name
 * within a Bayer grid, and short format and size descriptions. The format and description
 * functions return an empty string for info that IsValidInfo rejects.
 */
#include "zvgui/viewer/views/imagedescription.h"

namespace zv {

namespace {

bool IsValidInfo(const SxImageInfo& info)
{
    SxImageBuf described;
    // Only the SxImageInfo part of a fresh buffer is set, so SxImageBuf's own isValid rule judges
    // the info.
    static_cast<SxImageInfo&>(described) = info;
    return described.isValid();
}

} // namespace

QString BayerChannelName(int row, int column, ExBayerGrid grid)
{
    if (grid < eBGGR || grid > eGRBG)
        return QString();
    // Position in the 2 x 2 cell, read row by row; the greens sit on the other diagonal.
    const int p = (row & 1) * 2 + (column & 1);
    // Example: in RGGB, row 0 column 1 is p 1, the first green "G1"; row 1 column 1 is p 3, which
    // reads the 'B' of "RGGB".
    const bool greensOffDiagonal = grid == eBGGR || grid == eRGGB;
    const int firstGreen = greensOffDiagonal ? 1 : 0;
    const int secondGreen = greensOffDiagonal ? 2 : 3;
    if (p == firstGreen)
        return QStringLiteral("G1");
    if (p == secondGreen)
        return QStringLiteral("G2");
    // Example: in GBRG the greens are at p 0 and 3, so p 1 gives the letter 'B'.
    return QString(QChar::fromLatin1(BayerGridName(grid)[p]));
}

const char* BayerGridName(ExBayerGrid grid)
{
    switch (grid) {
    case eBGGR:
        return "BGGR";
    case eRGGB:
        return "RGGB";
    case eGBRG:
        return "GBRG";
    case eGRBG:
        return "GRBG";
    case eMultispectral:
        return "Multispectral";
    default:
        return "None";
    }
}

QString ImageFormatName(const SxImageInfo& info)
{
    if (!IsValidInfo(info))
        return QString();
    if (info.channels == 1) {
        if (info.bayerGrid == eBayerNone)
            return QStringLiteral("MONO");
        return QStringLiteral("RAW %1").arg(QLatin1String(BayerGridName(info.bayerGrid)));
    }
    // Three and four channels both read as RGB; a channel count other than 1, 3 or 4 gives
    // "Unknown format".
    if (info.channels == 3 || info.channels == 4)
        return QStringLiteral("RGB");
    return QStringLiteral("Unknown format");
}

QString ImageInfoDescription(const SxImageInfo& info)
{
    if (!IsValidInfo(info))
        return QString();
    // Example: a valid single-channel 12-bit 640 x 480 image on an RGGB grid reads "RAW RGGB
    // (12bits) 640x480".
    return QStringLiteral("%1 (%2bits) %3x%4")
        .arg(ImageFormatName(info))
        .arg(info.colorBitDepth)
        .arg(info.width)
        .arg(info.height);
}

} // namespace zv
