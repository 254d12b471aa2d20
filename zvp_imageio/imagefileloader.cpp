/*
 * Implements a one-frame loader. load reads the file at the set path, flips its rows to top-down
 * order and keeps the buffer, and unload frees it. data_low hands that buffer to a new image frame
 * and forgets it, so a later request for frame 0 reads the file again. Setting a new path unloads
 * first.
 */
#include "imagefileloader.h"
#include "imagefileformats.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/image/image.h"

#include <QDateTime>

namespace zv {

CxImageFileLoader::~CxImageFileLoader() { unload(); }

bool CxImageFileLoader::load()
{
    unload();
    SxImageBuf image;
    if (Failed(CxImage::loadBufferFromFile(m_path, image)))
        return false;
    // The image file class keeps the bitmap's bottom-up rows; frames are top-down.
    if (Failed(ReverseRowOrder(image))) {
        FreeBuffer(image);
        return false;
    }
    m_image = image;
    m_loaded = true;
    return true;
}

bool CxImageFileLoader::loaded() const { return m_loaded; }

void CxImageFileLoader::unload()
{
    FreeBuffer(m_image);
    m_image = SxImageBuf();
    m_loaded = false;
}

int CxImageFileLoader::sequenceSize() { return m_loaded ? 1 : 0; }

QString CxImageFileLoader::inputFile() const { return m_path; }

void CxImageFileLoader::setInputFile(const QString& path)
{
    unload();
    m_path = path;
}

QList<CxDataFormat> CxImageFileLoader::supportedDataFormats() const { return ImageFileFormats(); }

double CxImageFileLoader::loadedFps() { return 0; }

IxData* CxImageFileLoader::data_low(int frame)
{
    if (frame != 0 || !m_loaded)
        return nullptr;
    // After a handover m_image is empty while m_loaded stays true, so the file is read again here.
    if (m_image.data == nullptr && !load())
        return nullptr;
    auto* d = new CxImageData;
    d->setImageShallow(m_image, 0, 0, QDateTime::currentDateTime());
    // Cleared so that unload and the destructor no longer free the pixels the frame now shows.
    m_image = SxImageBuf();
    return d;
}

} // namespace zv
