#pragma once

// The room left on the volume that holds a folder, and whether that volume is the system's
// root volume. Tests replace the query to put a recording on a nearly full disk.

#include <QString>

#include <cstdint>

namespace zv {

struct SxFreeSpace {
    std::int64_t bytesAvailable = 0;
    bool isRoot = false;
};

// False when the room is unknown.
using FreeSpaceQuery = bool (*)(const QString& folder, SxFreeSpace& space);

// A null query restores the one over QStorageInfo. Safe to call while items run.
void SetFreeSpaceQuery(FreeSpaceQuery query);
// An invalid or unready volume reads as full.
bool QueryFreeSpace(const QString& folder, SxFreeSpace& space);

} // namespace zv
