#pragma once

// The few questions zvcore asks the operating system: physical memory, the level-2 cache
// size and the byte form of paths. Linux only; the readers take file contents and folders as
// arguments so that they can be fed a made-up tree. Not exported.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zv {

// The figure of a "/proc/meminfo" line such as "MemTotal:  1024 kB", in bytes; 0 when the
// key is missing, unreadable or too large.
std::uint64_t MeminfoBytes(const QByteArray& meminfoText, const char* key);

struct SxCgroupMount {
    QString point;                      // where the cgroup v2 hierarchy is mounted
    QString root = QStringLiteral("/"); // the hierarchy's folder shown there
};

// The cgroup v2 mount of a "/proc/self/mountinfo" text; an empty point when there is none.
SxCgroupMount Cgroup2Mount(const QByteArray& mountinfoText);

// memAvailable capped by the room left under the memory limits of the process's cgroup and
// its parents (memory.max − memory.current, the smallest of them, never below 0). Levels
// whose files are missing, unreadable or say "max" set no limit.
std::uint64_t CgroupAvailable(const SxCgroupMount& mount, const QByteArray& procSelfCgroupText,
                              std::uint64_t memAvailable);

// A cache size as sysfs writes it ("1024K", "8M", "512"), in bytes; 0 when unreadable.
std::uint64_t ParseCacheSize(const QByteArray& text);

// The size of the first level-2 cache: sysconfValue when it is positive and fits 32 bits,
// else the first "index*" folder of cacheFolder whose level is 2; 0 when none is found.
std::uint32_t Level2CacheSize(long sysconfValue, const QString& cacheFolder);

// The system's own figures, from the files above; 0 when a query fails.
std::uint64_t SystemTotalMemory();
std::uint64_t SystemAvailableMemory();
std::uint32_t SystemLevel2CacheSize();

// The bytes that 8-bit file functions take for path: its UTF-8 form.
QByteArray ShortPath(const QString& path);

} // namespace zv
