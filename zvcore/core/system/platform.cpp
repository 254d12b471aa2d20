/*
 * Reads Linux /proc and /sys text to report total and available memory and the level-2 cache size,
 * and finds the file of the loaded object holding an address. Available memory starts from
 * MemAvailable and is lowered to the least room left under any memory limit on the process's
 * cgroup folder and its ancestors. Each folder's room is its limit minus its usage. Version 2 is
 * checked first, then the version 1 memory controller. The parsers take file contents or folder
 * paths as arguments; only the System* functions name the real files. Numbers that do not parse or
 * would overflow count as 0 or as no limit.
 */
#include "zvcore/core/system/platform_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>

#include <dlfcn.h>
#include <unistd.h>

namespace zv {

namespace {

// ScaledBytes divides by this to refuse a product that would wrap.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// An open failure gives an empty array, which callers treat like an empty file: no value.
QByteArray ReadSmallFile(const QString& path)
{
    // /proc and /sys files report a size of 0; readAll reads them to their end.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Trimming drops the newline that ends /proc and /sys values; text that is not a base-10 number
// gives nullopt, not 0.
std::optional<std::uint64_t> ParseUnsigned(const QByteArray& text)
{
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return std::uint64_t(value);
}

// Callers pass units of 1 or powers of 1024, never 0; with 1024, any value above kMaxU64 / 1024 is
// refused.
std::optional<std::uint64_t> ScaledBytes(std::uint64_t value, std::uint64_t unit)
{
    if (value > kMaxU64 / unit)
        return std::nullopt;
    return value * unit;
}

// mountinfo writes blanks, tabs, newlines and backslashes of paths as \ooo.
QString UnescapeMountPath(const QByteArray& field)
{
    // "\040" becomes one byte of octal 40, a blank; the test needs three characters after the
    // backslash, and a code of 256 or more is copied literally.
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

bool IsCgroup2Mount(const QByteArray& type, const QByteArray&) { return type == "cgroup2"; }

bool IsCgroup2Line(const QByteArray& id, const QByteArray& controllers)
{
    return id == "0" && controllers.isEmpty();
}

bool IsMemoryCgroup1Mount(const QByteArray& type, const QByteArray& superOptions)
{
    return type == "cgroup" && superOptions.split(',').contains("memory");
}

bool IsMemoryCgroup1Line(const QByteArray&, const QByteArray& controllers)
{
    return controllers.split(',').contains("memory");
}

// The limit and usage of one cgroup folder: its room, or nothing when it sets no limit.
std::optional<std::uint64_t> CgroupRoom(const SxCgroupVersion& version, const QString& folder)
{
    // "max" is the no-limit value of version 2; an empty text means the file is missing or
    // unreadable.
    const QByteArray limitText =
        ReadSmallFile(folder + QLatin1Char('/') + QLatin1String(version.limitFile)).trimmed();
    if (limitText.isEmpty() || limitText == "max")
        return std::nullopt;
    const std::optional<std::uint64_t> limit = ParseUnsigned(limitText);
    const std::optional<std::uint64_t> usage =
        ParseUnsigned(ReadSmallFile(folder + QLatin1Char('/') + QLatin1String(version.usageFile)));
    if (!limit || !usage)
        return std::nullopt;
    // Usage at or above the limit gives 0 rather than wrapping below zero.
    return *limit > *usage ? *limit - *usage : 0;
}

// The process's path in version's hierarchy, empty when no line names it. Lines read
// "id:controllers:path"; the path may hold colons and blanks itself, so it is not trimmed.
QString CgroupPath(const SxCgroupVersion& version, const QByteArray& procSelfCgroupText)
{
    // "0::/user.slice/app" splits into id "0", no controllers and path "/user.slice/app".
    for (const QByteArray& line : procSelfCgroupText.split('\n')) {
        const int first = line.indexOf(':');
        const int second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        if (version.isLine(line.left(first), line.mid(first + 1, second - first - 1)))
            return QFile::decodeName(line.mid(second + 1));
    }
    return QString();
}

} // namespace

std::uint64_t MeminfoBytes(const QByteArray& meminfoText, const char* key)
{
    // The colon keeps a key from matching a longer key that starts with the same letters.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : meminfoText.split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        QByteArray value = line.mid(prefix.size()).trimmed();
        std::uint64_t unit = 1;
        // "MemTotal:  16384 kB" gives 16384 * 1024 = 16777216 bytes; only the first matching line
        // counts, and an unparseable value gives 0.
        if (value.endsWith(" kB")) {
            value.chop(3);
            unit = 1024;
        }
        const std::optional<std::uint64_t> number = ParseUnsigned(value);
        const std::optional<std::uint64_t> bytes =
            number ? ScaledBytes(*number, unit) : std::nullopt;
        return bytes.value_or(0);
    }
    return 0;
}

// Each table names how to spot that version's mount and cgroup line, and the files holding the
// limit and the usage.
const SxCgroupVersion kCgroup2 = {IsCgroup2Mount, IsCgroup2Line, "memory.max", "memory.current"};
const SxCgroupVersion kCgroup1Memory = {IsMemoryCgroup1Mount, IsMemoryCgroup1Line,
                                        "memory.limit_in_bytes", "memory.usage_in_bytes"};

SxCgroupMount CgroupMount(const QByteArray& mountinfoText, const SxCgroupVersion& version)
{
    // id parent major:minor root mount-point options [optional fields] - type source options
    for (const QByteArray& line : mountinfoText.split('\n')) {
        // The fields after " - " are filesystem type, source and super options, so tail.first() is
        // the type and tail.last() the super options.
        const int dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> tail = line.mid(dash + 3).trimmed().split(' ');
        if (tail.isEmpty() || !version.isMount(tail.first(), tail.last()))
            continue;
        const QList<QByteArray> head = line.left(dash).split(' ');
        if (head.size() < 5)
            continue;
        // Field 4 is the mount point and field 3 the root of the hierarchy it shows; the first
        // matching line wins.
        return SxCgroupMount{UnescapeMountPath(head[4]), UnescapeMountPath(head[3])};
    }
    // An empty point makes CgroupAvailable return its input unchanged.
    return SxCgroupMount{QString(), QStringLiteral("/")};
}

std::uint64_t CgroupAvailable(const SxCgroupVersion& version, const SxCgroupMount& mount,
                              const QByteArray& procSelfCgroupText, std::uint64_t memAvailable)
{
    const QString path = CgroupPath(version, procSelfCgroupText);
    // With no mount, or no absolute path for this version, the limit cannot be located and the
    // input passes through.
    if (mount.point.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return memAvailable;

    // The mount may show a sub-tree of the hierarchy; the process's path is below it.
    QString relative = path;
    if (mount.root != QLatin1String("/")) {
        // Root "/app" and path "/app/worker" give "/worker"; "/apple" is refused by requiring '/'
        // after the root.
        if (path != mount.root && !path.startsWith(mount.root + QLatin1Char('/')))
            return memAvailable;
        relative = path.mid(mount.root.size());
    }
    QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A cgroup outside the namespace's root shows as "/.."; its folders are not under the mount.
    if (parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return memAvailable;

    // Walks from the process's own folder up to the mount point: 8 GiB available, 1 GiB room in
    // the leaf and 512 MiB in its parent give 512 MiB.
    std::uint64_t available = memAvailable;
    for (;;) {
        const QString folder = parts.isEmpty()
                                   ? mount.point
                                   : mount.point + QLatin1Char('/') + parts.join(QLatin1Char('/'));
        if (const std::optional<std::uint64_t> room = CgroupRoom(version, folder))
            available = std::min(available, *room);
        if (parts.isEmpty())
            break;
        parts.removeLast();
    }
    return available;
}

std::uint64_t CappedAvailable(const QByteArray& mountinfoText, const QByteArray& procSelfCgroupText,
                              std::uint64_t memAvailable)
{
    // Hybrid systems mount both; either may hold the limit the process runs under.
    std::uint64_t available = memAvailable;
    // The version 2 result is passed as the starting value for version 1, so the lower of both
    // wins.
    for (const SxCgroupVersion* version : {&kCgroup2, &kCgroup1Memory})
        available = CgroupAvailable(*version, CgroupMount(mountinfoText, *version),
                                    procSelfCgroupText, available);
    return available;
}

std::uint64_t ParseCacheSize(const QByteArray& text)
{
    QByteArray value = text.trimmed();
    std::uint64_t unit = 1;
    // "1024K" gives 1048576 bytes; a lowercase or unknown suffix is not chopped, fails to parse
    // and gives 0.
    if (value.endsWith('K')) {
        unit = 1024;
    } else if (value.endsWith('M')) {
        unit = 1024 * 1024;
    } else if (value.endsWith('G')) {
        unit = 1024 * 1024 * 1024;
    }
    if (unit != 1)
        value.chop(1);
    const std::optional<std::uint64_t> number = ParseUnsigned(value);
    const std::optional<std::uint64_t> bytes = number ? ScaledBytes(*number, unit) : std::nullopt;
    return bytes.value_or(0);
}

std::uint32_t Level2CacheSize(long sysconfValue, const QString& cacheFolder)
{
    constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
    // A sysconf of 0 or less (unknown) or beyond 32 bits falls through to the sysfs cache folders.
    if (sysconfValue > 0 && std::uint64_t(sysconfValue) <= kMaxU32)
        return std::uint32_t(sysconfValue);

    const QDir folder(cacheFolder);
    const QStringList entries =
        folder.entryList({QStringLiteral("index*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        const QString index = folder.filePath(entry);
        if (ParseUnsigned(ReadSmallFile(index + QLatin1String("/level"))).value_or(0) != 2)
            continue;
        const std::uint64_t size = ParseCacheSize(ReadSmallFile(index + QLatin1String("/size")));
        // A size beyond 32 bits gives 0 rather than a truncated value.
        return size <= kMaxU32 ? std::uint32_t(size) : 0;
    }
    return 0;
}

std::uint64_t SystemTotalMemory()
{
    return MeminfoBytes(ReadSmallFile(QStringLiteral("/proc/meminfo")), "MemTotal");
}

std::uint64_t SystemAvailableMemory()
{
    const std::uint64_t memAvailable =
        MeminfoBytes(ReadSmallFile(QStringLiteral("/proc/meminfo")), "MemAvailable");
    // Without a MemAvailable line the cgroup files are not read and 0 is returned.
    if (memAvailable == 0)
        return 0;
    return CappedAvailable(ReadSmallFile(QStringLiteral("/proc/self/mountinfo")),
                           ReadSmallFile(QStringLiteral("/proc/self/cgroup")), memAvailable);
}

std::uint32_t SystemLevel2CacheSize()
{
#ifdef _SC_LEVEL2_CACHE_SIZE
    const long sysconfValue = sysconf(_SC_LEVEL2_CACHE_SIZE);
#else
    // Without the sysconf constant, 0 sends Level2CacheSize to the sysfs path.
    const long sysconfValue = 0;
#endif
    return Level2CacheSize(sysconfValue, QStringLiteral("/sys/devices/system/cpu/cpu0/cache"));
}

QByteArray ShortPath(const QString& path) { return QFile::encodeName(path); }

QString LoadedLibraryPath(const void* address)
{
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object; a relative dli_fname is made
    // absolute against the current folder.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

} // namespace zv
