/*
 * Loads a MAT image with its metadata through LoadImageFromMat into one image object, and hands
 * out clones of it. The object is created on the first successful load and reused after that. A
 * failed load returns before that object is touched; unload deletes it, after which loaded reports
 * false.
 */
#include "vek_utils/mat/matimageloader.h"
#include "vek_utils/mat/matfilereader.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/metadata/metadata.h"

#include <QDateTime>

namespace matlab {

CxMatlabImageLoader::~CxMatlabImageLoader() { delete m_image; }

bool CxMatlabImageLoader::load()
{
    zv::SxImageBuf image;
    zv::CxMetadata metadata;
    if (!LoadImageFromMat(m_inputFile, image, &metadata))
        return false;
    // Created only once; later loads refill the same object.
    if (m_image == nullptr)
        m_image = new zv::CxImageData(nullptr);
    // Taking a record over does not release what the frame held before.
    zv::FreeBuffer(m_image->image());
    m_image->setImageShallow(image, 0, 0, QDateTime::currentDateTime());
    m_image->setMetadata(std::move(metadata));
    return true;
}

bool CxMatlabImageLoader::loaded() const { return m_image != nullptr; }

void CxMatlabImageLoader::unload()
{
    delete m_image;
    m_image = nullptr;
}

int CxMatlabImageLoader::sequenceSize() { return 1; }

QString CxMatlabImageLoader::inputFile() const { return m_inputFile; }

void CxMatlabImageLoader::setInputFile(const QString& path) { m_inputFile = path; }

QList<zv::CxDataFormat> CxMatlabImageLoader::supportedDataFormats() const
{
    return {
        zv::CxDataFormat(QStringLiteral("MATLAB matrix (*.mat)"), zv::CxDataFormat::eSingleImage)};
}

zv::IxData* CxMatlabImageLoader::data_low(int /*frame*/)
{
    // m_image is null until a load has succeeded, and again after unload.
    if (m_image == nullptr || m_image->image().data == nullptr)
        return nullptr;
    return m_image->clone();
}

double CxMatlabImageLoader::loadedFps() { return 0.0; }

} // namespace matlab
