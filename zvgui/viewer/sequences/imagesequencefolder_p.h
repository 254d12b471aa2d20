#pragma once

// Where the frames of a sequence index lie, and which names in an index may name a frame.

#include <QString>

namespace zv {

// The folder beside the index named after its base name (up to the first "."), ending in '/'.
QString SequenceFramesFolder(const QString& indexFile);

// True for one plain file name that stays inside folder: no separator of either kind, not
// "." or "..", not absolute, not empty.
bool IsPlainFrameName(const QString& folder, const QString& name);

} // namespace zv
