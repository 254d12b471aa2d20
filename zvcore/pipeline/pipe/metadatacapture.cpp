/*
 * Holds the source a capture belongs to and an enabled flag, on at first, which
 * IxDataSource::captureMetadata checks before calling capture. The flag is read and written
 * without a lock.
 */
#include "zvcore/pipeline/pipe/metadatacapture.h"

namespace zv {

IxMetadataCapture::IxMetadataCapture(IxDataSource* source) : QObject(nullptr), m_source(source) {}

bool IxMetadataCapture::enabled() const { return m_enabled; }

void IxMetadataCapture::setEnabled(bool enabled) { m_enabled = enabled; }

} // namespace zv
