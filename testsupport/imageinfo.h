#pragma once

// Image records for tests, described in one expression: the fields a test cares about are
// named, the others keep the record's defaults.
//
//   const zv::SxImageInfo out = ImageInfo(3, 2, 2, zv::eDouble, 64).packing(zv::ePlanar);
//   const zv::SxImageBuf wordMask = ImageInfo(mask.buf).dataType(zv::eUInt16);
//
// A record started from a buffer keeps that buffer's pixel pointer and sizes, so that a
// refusal case reads as "this buffer, but with ...". The record never owns or frees pixels.

#include "zvcore/buffers/imagebuf.h"

namespace quiltest {

class ImageInfo
{
public:
    ImageInfo() = default;
    ImageInfo(int width, int height)
    {
        m_buf.width = width;
        m_buf.height = height;
    }
    ImageInfo(int width, int height, int channels, zv::ExImageDataType type, int colorBitDepth)
        : ImageInfo(width, height)
    {
        m_buf.channels = channels;
        m_buf.dataType = type;
        m_buf.colorBitDepth = colorBitDepth;
    }
    explicit ImageInfo(const zv::SxImageInfo& info) { static_cast<zv::SxImageInfo&>(m_buf) = info; }
    explicit ImageInfo(const zv::SxImageBuf& buf) : m_buf(buf) {}

    ImageInfo& width(int v) { return set(m_buf.width, v); }
    ImageInfo& height(int v) { return set(m_buf.height, v); }
    ImageInfo& stride(int v) { return set(m_buf.stride, v); }
    ImageInfo& channels(int v) { return set(m_buf.channels, v); }
    ImageInfo& colorBitDepth(int v) { return set(m_buf.colorBitDepth, v); }
    ImageInfo& dataType(zv::ExImageDataType v) { return set(m_buf.dataType, v); }
    ImageInfo& packing(zv::ExPixelPacking v) { return set(m_buf.packing, v); }
    ImageInfo& channelLayout(int v) { return set(m_buf.channelLayout, v); }
    ImageInfo& bayerGrid(zv::ExBayerGrid v) { return set(m_buf.bayerGrid, v); }
    ImageInfo& compression(zv::ExPixelCompression v) { return set(m_buf.compression, v); }
    ImageInfo& mosaicWidth(int v) { return set(m_buf.mosaicWidth, v); }
    ImageInfo& mosaicHeight(int v) { return set(m_buf.mosaicHeight, v); }
    // The pixel pointer alone; the data size stays as it was.
    ImageInfo& data(unsigned char* v) { return set(m_buf.data, v); }

    operator zv::SxImageInfo() const { return m_buf; }
    operator zv::SxImageBuf() const { return m_buf; }

private:
    template <class T, class V> ImageInfo& set(T& field, V value)
    {
        field = value;
        return *this;
    }

    zv::SxImageBuf m_buf;
};

} // namespace quiltest
