#pragma once

// The calculation metadata of a result image, kept as the compact "HMImageMetadata" document
// in one text tag of the image: TIFF "ImageDescription" (EXIF main), JPEG "Comment" and PNG
// "HM_DATA" (comments). The text is ASCII: Latin-1 letters are written as character
// references ("&#xED;"), other characters as question marks. Documents of raw Latin-1 bytes,
// as earlier versions wrote them, read as well.

#include "hm_api/hm_api_global.h"

class QString;

namespace zv {
class CxImage;
}

namespace hm {

class ImageMetadata;

// Puts the document into the tag that the format of fileName (by its suffix) uses, before
// the image is saved. False for other formats, which leave the image untouched, and when
// the tag cannot be set.
HM_API_EXPORT bool SetImageMetadata(zv::CxImage& image, const QString& fileName,
                                    const ImageMetadata& metadata);

// Reads the first of "HM_DATA", "Comment" and "ImageDescription" that holds a readable
// document. On false, metadata may hold what a failed read had already taken.
HM_API_EXPORT bool LoadImageMetadata(const zv::CxImage& image, ImageMetadata& metadata);

} // namespace hm
