#pragma once

// Shared pieces of the MAT tests: the registered classes, images with known samples, and the
// variables of a file as the MAT library itself lists them.

#include "formatlists.h"

#include "vek_utils/utilinit.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/metadata/imagemetadata.h"

#include <QFile>
#include <QString>

#include <matio.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace mattest {

// The framework's common metadata classes and ours, once per process.
inline void RegisterOnce()
{
    static const bool registered = (zv::RegisterCommonImageMetadataClasses(nullptr), util::Init(),
                                    vektest::RefreshFormatLists(), true);
    (void)registered;
}

inline QString ErrorLine(const QString& text) { return QStringLiteral("ERROR | \"%1\"").arg(text); }

// Sample (r, c) of plane p (or channel p of an interleaved pixel), as raw bytes.
inline unsigned char* At(const zv::SxImageBuf& img, int p, int r, int c)
{
    const std::int64_t e = zv::DataTypeSampleSize(img.dataType);
    if (img.packing == zv::ePlanar)
        return img.data + std::int64_t(p) * img.height * img.stride + std::int64_t(r) * img.stride +
               c * e;
    return img.data + std::int64_t(r) * img.stride + (std::int64_t(c) * img.channels + p) * e;
}

template <class T> T Get(const zv::SxImageBuf& img, int p, int r, int c)
{
    T v;
    std::memcpy(&v, At(img, p, r, c), sizeof v);
    return v;
}

template <class T> void Set(zv::SxImageBuf& img, int p, int r, int c, T v)
{
    std::memcpy(At(img, p, r, c), &v, sizeof v);
}

// An image whose samples all differ: sample (p, r, c) = 100p + 10r + c + 1.
template <class T>
zv::SxImageBuf Numbered(int width, int height, int channels, zv::ExImageDataType type,
                        zv::ExPixelPacking packing, zv::ExBayerGrid grid = zv::eBayerNone)
{
    zv::SxImageBuf img;
    img.bayerGrid = grid;
    zv::AllocBuffer(img, width, height, channels, type, 0, 0, packing, true, zv::eNoCompression);
    for (int p = 0; p < channels; ++p)
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                Set<T>(img, p, r, c, T(100 * p + 10 * r + c + 1));
    return img;
}

struct SxVar {
    std::string name;
    std::size_t rows;
    std::size_t cols;
    int matClass;
    bool operator==(const SxVar& o) const
    {
        return name == o.name && rows == o.rows && cols == o.cols && matClass == o.matClass;
    }
};

inline std::ostream& operator<<(std::ostream& os, const SxVar& v)
{
    return os << v.name << ' ' << v.rows << 'x' << v.cols << " class " << v.matClass;
}

inline std::vector<SxVar> ListVars(const QString& path)
{
    std::vector<SxVar> vars;
    mat_t* mat = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    if (mat == nullptr)
        return vars;
    while (matvar_t* v = Mat_VarReadNextInfo(mat)) {
        vars.push_back({v->name, v->dims[0], v->rank > 1 ? v->dims[1] : 0, int(v->class_type)});
        Mat_VarFree(v);
    }
    Mat_Close(mat);
    return vars;
}

// The samples of a variable in the file's column order.
template <class T> std::vector<T> ReadVar(const QString& path, const char* name)
{
    std::vector<T> values;
    mat_t* mat = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    if (mat == nullptr)
        return values;
    if (matvar_t* v = Mat_VarRead(mat, name)) {
        if (v->data != nullptr && v->data_size == int(sizeof(T)))
            values.assign(static_cast<const T*>(v->data),
                          static_cast<const T*>(v->data) + v->nbytes / sizeof(T));
        Mat_VarFree(v);
    }
    Mat_Close(mat);
    return values;
}

inline std::string ReadText(const QString& path, const char* name)
{
    const std::vector<char> bytes = ReadVar<char>(path, name);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace mattest
