/*
 * Adds to a TIFF file on disk the text tags of a bitmap's main EXIF model that the file lacks.
 * WriteTiffTextTags collects the ASCII tags listed in kTextTags, opens the file with libtiff for
 * update only when one exists, sets each one the directory has no value for, and rewrites the
 * directory if anything was set. Values already in the file are kept.
 */
#include "zvcore/core/image/tifftags_p.h"

#include <tiffio.h>

#include <cstdint>
#include <iterator>

namespace zv {

namespace {

// The text tags of a TIFF main image, by the names FreeImage gives them.
struct SxTextTag {
    const char* key;
    std::uint32_t id;
};
constexpr SxTextTag kTextTags[] = {
    {"DocumentName", TIFFTAG_DOCUMENTNAME},
    {"ImageDescription", TIFFTAG_IMAGEDESCRIPTION},
    {"Make", TIFFTAG_MAKE},
    {"Model", TIFFTAG_MODEL},
    {"PageName", TIFFTAG_PAGENAME},
    {"Software", TIFFTAG_SOFTWARE},
    {"DateTime", TIFFTAG_DATETIME},
    {"Artist", TIFFTAG_ARTIST},
    {"HostComputer", TIFFTAG_HOSTCOMPUTER},
    {"Copyright", TIFFTAG_COPYRIGHT},
};

// The tag's text up to its first zero byte.
QByteArray TagText(FITAG* tag)
{
    const char* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
    if (value == nullptr)
        return {};
    // The tag's length may include the terminator: "abc" stored in 4 bytes gives "abc".
    const QByteArray bytes(value, int(FreeImage_GetTagLength(tag)));
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

} // namespace

bool WriteTiffTextTags(const QByteArray& path, FIBITMAP* dib)
{
    FITAG* tags[std::size(kTextTags)] = {};
    bool any = false;
    for (size_t i = 0; i < std::size(kTextTags); ++i) {
        FITAG* tag = nullptr;
        if (FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, kTextTags[i].key, &tag) &&
            FreeImage_GetTagType(tag) == FIDT_ASCII) {
            tags[i] = tag;
            any = true;
        }
    }
    // Nothing to add: the file is not opened and the call succeeds.
    if (!any)
        return true;

    TIFF* tif = TIFFOpen(path.constData(), "r+");
    if (tif == nullptr)
        return false;
    bool ok = true;
    bool changed = false;
    for (size_t i = 0; i < std::size(kTextTags); ++i) {
        char* present = nullptr;
        if (tags[i] == nullptr || TIFFGetField(tif, kTextTags[i].id, &present))
            continue;
        const QByteArray text = TagText(tags[i]);
        // The call comes before ok, so one failure does not stop the remaining tags from being
        // set.
        ok = TIFFSetField(tif, kTextTags[i].id, text.constData()) && ok;
        changed = true;
    }
    // The directory is rewritten only when a field was set; a failed rewrite also makes the result
    // false.
    if (changed)
        ok = TIFFRewriteDirectory(tif) && ok;
    TIFFClose(tif);
    return ok;
}

} // namespace zv
