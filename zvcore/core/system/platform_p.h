#pragma once

// The few questions zvcore asks the operating system: physical memory, the level-2 cache
// size, the byte form of paths and the file of a loaded library. Linux only; the readers take file
// contents and folders as arguments so that they can be fed a made-up tree. Not exported.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zv {

// The figure of a "/proc/meminfo" line such as "MemTotal:  1024 kB", in bytes; 0 when the
// key is missing, unreadable or too large.
std::uint64_t MeminfoBytes(const QByteArray& meminfoText, const char* key);

// How one cgroup hierarchy shows memory limits: the mountinfo line that mounts it (filesystem
// type, super options), the "/proc/self/cgroup" line that gives the process's path in it
// (hierarchy id, controller list) and the limit and usage files of each of its folders.
struct SxCgroupVersion {
    bool (*isMount)(const QByteArray& type, const QByteArray& superOptions);
    bool (*isLine)(const QByteArray& id, const QByteArray& controllers);
    const char* limitFile;
    const char* usageFile;
};

extern const SxCgroupVersion kCgroup2;       // the unified hierarchy: memory.max, memory.current
extern const SxCgroupVersion kCgroup1Memory; // the v1 memory controller

struct SxCgroupMount {
    QString point;                      // where the hierarchy is mounted
    QString root = QStringLiteral("/"); // the hierarchy's folder shown there
};

// The first mount of version's hierarchy in a "/proc/self/mountinfo" text; an empty point
// when there is none.
SxCgroupMount CgroupMount(const QByteArray& mountinfoText, const SxCgroupVersion& version);

// memAvailable capped by the room left under the memory limits of the process's cgroup and
// its parents in one hierarchy (limit − usage, the smallest of them, never below 0). Levels
// whose files are missing, unreadable or say "max" set no limit; v1's huge "no limit" figure
// caps nothing by itself.
std::uint64_t CgroupAvailable(const SxCgroupVersion& version, const SxCgroupMount& mount,
                              const QByteArray& procSelfCgroupText, std::uint64_t memAvailable);

// memAvailable capped by the limits of both the cgroup v2 and the v1 memory hierarchy.
std::uint64_t CappedAvailable(const QByteArray& mountinfoText, const QByteArray& procSelfCgroupText,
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

// The absolute path of the loaded library (or program) whose code holds address; empty when
// the system cannot tell.
QString LoadedLibraryPath(const void* address);

} // namespace zv
