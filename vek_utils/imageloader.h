#pragma once

// The one way in which the system reads an input image: a caller takes a loader from
// ImageLoader::instance, hands it the options naming the file, receives the image and deletes
// the loader. FileImageLoader picks the reader by the file's suffix: comma-separated text
// matrices ("txt"), MAT files ("mat") and every format of the framework's image format
// manager.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

namespace util {

class VEK_UTILS_EXPORT ImageLoader
{
public:
    ImageLoader() = default;
    ImageLoader(const ImageLoader&) = default;
    ImageLoader& operator=(const ImageLoader&) = default;
    virtual ~ImageLoader();

    // True when image holds the loaded picture, then owned by the caller (zv::FreeBuffer).
    // On false, error (when given) says why.
    virtual bool load(QMap<QString, QVariant> options, zv::SxImageBuf& image, QString* error) = 0;

    // A new loader on every call, owned by the caller.
    static ImageLoader* instance();
};

// Options: "filename" (string), the file to read; other keys are ignored.
//
// A "txt" file (any letter case) is a text matrix: each line one image row, the first line
// the top row, fields separated by single commas, every line with as many fields as the
// first. Fields are read as C-locale numbers after trimming white space; a field that is not
// a number, and an empty one, gives 0. The result is a one-channel double image whose rows
// follow each other without gaps; layout flag, Bayer grid, compression and mosaic size keep
// what the caller's record held. A matrix that cannot be read leaves an empty record.
class VEK_UTILS_EXPORT FileImageLoader : public QObject, public ImageLoader
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "File Image Loader")

public:
    Q_INVOKABLE FileImageLoader();
    ~FileImageLoader() override;

    bool load(QMap<QString, QVariant> options, zv::SxImageBuf& image, QString* error) override;
};

} // namespace util
