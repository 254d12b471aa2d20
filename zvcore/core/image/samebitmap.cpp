/*
 * Compares two FreeImage bitmaps and returns true only when every property checked agrees.
 * SameBitmap tests cheap header values first, then palette, transparency table, background, ICC
 * profile and pixel rows, then each metadata model, and finally recurses into the thumbnails.
 * Zero-length data counts as equal whatever its pointers; null data of nonzero length matches
 * nothing.
 */
#include "zvcore/core/image/samebitmap_p.h"

#include <cstring>

namespace zv {

namespace {

bool SameBytes(const void* a, const void* b, std::size_t bytes)
{
    return bytes == 0 || (a != nullptr && b != nullptr && std::memcmp(a, b, bytes) == 0);
}

bool SameTag(FITAG* a, FITAG* b)
{
    // Keys are not compared because SameMetadata finds the other tag by this tag's key.
    return FreeImage_GetTagType(a) == FreeImage_GetTagType(b) &&
           FreeImage_GetTagID(a) == FreeImage_GetTagID(b) &&
           FreeImage_GetTagCount(a) == FreeImage_GetTagCount(b) &&
           FreeImage_GetTagLength(a) == FreeImage_GetTagLength(b) &&
           SameBytes(FreeImage_GetTagValue(a), FreeImage_GetTagValue(b), FreeImage_GetTagLength(a));
}

bool SameMetadata(FREE_IMAGE_MDMODEL model, FIBITMAP* a, FIBITMAP* b)
{
    if (FreeImage_GetMetadataCount(model, a) != FreeImage_GetMetadataCount(model, b))
        return false;
    FITAG* tag = nullptr;
    FIMETADATA* found = FreeImage_FindFirstMetadata(model, a, &tag);
    // a has no tag in this model, and with the counts equal, b has none either.
    if (found == nullptr)
        return true;
    bool same = true;
    do {
        FITAG* other = nullptr;
        // The walk stops at the first tag of a that b lacks or holds differently; the search
        // handle is closed afterwards either way.
        same = FreeImage_GetMetadata(model, b, FreeImage_GetTagKey(tag), &other) &&
               SameTag(tag, other);
    } while (same && FreeImage_FindNextMetadata(found, &tag));
    FreeImage_FindCloseMetadata(found);
    return same;
}

bool SameProfile(FIBITMAP* a, FIBITMAP* b)
{
    const FIICCPROFILE* pa = FreeImage_GetICCProfile(a);
    const FIICCPROFILE* pb = FreeImage_GetICCProfile(b);
    return pa->flags == pb->flags && pa->size == pb->size &&
           SameBytes(pa->data, pb->data, pa->size);
}

bool SameBackground(FIBITMAP* a, FIBITMAP* b)
{
    RGBQUAD ca{};
    RGBQUAD cb{};
    const BOOL hasA = FreeImage_GetBackgroundColor(a, &ca);
    const BOOL hasB = FreeImage_GetBackgroundColor(b, &cb);
    // Colours count only when both bitmaps have one; the zeroed structs keep memcmp off unset
    // bytes.
    return hasA == hasB && (!hasA || std::memcmp(&ca, &cb, sizeof ca) == 0);
}

bool SamePixels(FIBITMAP* a, FIBITMAP* b)
{
    // Header-only bitmaps have no pixels, so two of them match without any row compared.
    if (FreeImage_HasPixels(a) != FreeImage_HasPixels(b))
        return false;
    if (!FreeImage_HasPixels(a))
        return true;
    // Only the bytes of each row: the padding to the row stride is no part of the picture.
    const unsigned rowBytes = FreeImage_GetLine(a);
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        if (!SameBytes(FreeImage_GetScanLine(a, int(y)), FreeImage_GetScanLine(b, int(y)),
                       rowBytes))
            return false;
    return true;
}

} // namespace

bool SameBitmap(FIBITMAP* a, FIBITMAP* b)
{
    // Two nulls match, which ends the thumbnail recursion when neither has one.
    if (a == nullptr || b == nullptr)
        return a == b;
    if (FreeImage_GetImageType(a) != FreeImage_GetImageType(b) ||
        FreeImage_GetWidth(a) != FreeImage_GetWidth(b) ||
        FreeImage_GetHeight(a) != FreeImage_GetHeight(b) ||
        FreeImage_GetBPP(a) != FreeImage_GetBPP(b) ||
        FreeImage_GetRedMask(a) != FreeImage_GetRedMask(b) ||
        FreeImage_GetGreenMask(a) != FreeImage_GetGreenMask(b) ||
        FreeImage_GetBlueMask(a) != FreeImage_GetBlueMask(b) ||
        FreeImage_GetColorsUsed(a) != FreeImage_GetColorsUsed(b) ||
        FreeImage_GetDotsPerMeterX(a) != FreeImage_GetDotsPerMeterX(b) ||
        FreeImage_GetDotsPerMeterY(a) != FreeImage_GetDotsPerMeterY(b) ||
        FreeImage_IsTransparent(a) != FreeImage_IsTransparent(b) ||
        FreeImage_GetTransparencyCount(a) != FreeImage_GetTransparencyCount(b))
        return false;
    // The palette is compared over the used colours, four bytes each (256 colours as 1024 bytes),
    // the transparency table one byte per entry; the counts were checked equal above, so a's serve
    // for b.
    if (!SameBytes(FreeImage_GetPalette(a), FreeImage_GetPalette(b),
                   FreeImage_GetColorsUsed(a) * sizeof(RGBQUAD)) ||
        !SameBytes(FreeImage_GetTransparencyTable(a), FreeImage_GetTransparencyTable(b),
                   FreeImage_GetTransparencyCount(a)) ||
        !SameBackground(a, b) || !SameProfile(a, b) || !SamePixels(a, b))
        return false;
    // The metadata models are walked as consecutive enum values.
    for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model)
        if (!SameMetadata(FREE_IMAGE_MDMODEL(model), a, b))
            return false;
    return SameBitmap(FreeImage_GetThumbnail(a), FreeImage_GetThumbnail(b));
}

} // namespace zv
