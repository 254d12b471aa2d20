/*
 * Free-space questions go through one function pointer, held atomically so that a test can swap it
 * while items query it; the default asks QStorageInfo about the volume.
 */
#include "zvcore/pipeline/recording/freespace_p.h"

#include <QStorageInfo>

#include <atomic>

namespace zv {

namespace {

bool StorageFreeSpace(const QString& folder, SxFreeSpace& space)
{
    const QStorageInfo storage(folder);
    space.isRoot = storage.isRoot();
    // An invalid or unready volume gives 0 bytes, which callers read as full, while the query
    // still reports success.
    space.bytesAvailable =
        storage.isValid() && storage.isReady() ? std::int64_t(storage.bytesAvailable()) : 0;
    return true;
}

std::atomic<FreeSpaceQuery>& Query()
{
    static std::atomic<FreeSpaceQuery> query{&StorageFreeSpace};
    return query;
}

} // namespace

void SetFreeSpaceQuery(FreeSpaceQuery query) { Query().store(query ? query : &StorageFreeSpace); }

bool QueryFreeSpace(const QString& folder, SxFreeSpace& space)
{
    return Query().load()(folder, space);
}

} // namespace zv
