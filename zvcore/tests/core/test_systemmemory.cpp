/*
 * Checks the memory and cache probes by feeding them literal text, or files in temporary folders,
 * in place of the live /proc and sysfs. MeminfoBytes pulls one figure out of meminfo text.
 * CgroupMount picks the cgroup v2 mount, or the v1 mount that carries the memory controller, out
 * of mountinfo lines. CappedAvailable and CgroupAvailable combine that mount, the process's cgroup
 * path and the limit and usage files into a cap on MemAvailable. ParseCacheSize and
 * Level2CacheSize cover the level-2 cache size, taken from a given figure or else from a sysfs
 * cache folder. The last test only checks that the live figures of the running machine are
 * plausible.
 */
#include "coretest.h"

#include "zvcore/core/system/platform_p.h"
#include "zvcore/core/system/systemmemory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using zvtest::WriteFile;

TEST(Meminfo, FiguresInBytes)
{
    // Each line is a key, a colon, blanks, a decimal figure and an optional kB unit. The last two
    // lines are malformed or too big on purpose.
    const QByteArray text = "MemTotal:       24682156 kB\n"
                            "MemFree:        24451872 kB\n"
                            "MemAvailable:   24398376 kB\n"
                            "HugePages_Total:       0\n"
                            "Broken:         12x kB\n"
                            "Huge:           18014398509481984 kB\n";
    // Figures given in kB are multiplied by 1024, so 24682156 kB gives 25274527744 bytes.
    EXPECT_EQ(zv::MeminfoBytes(text, "MemTotal"), 24682156ull * 1024);
    EXPECT_EQ(zv::MeminfoBytes(text, "MemAvailable"), 24398376ull * 1024);
    EXPECT_EQ(zv::MeminfoBytes(text, "HugePages_Total"), 0u);
    // The key must match the whole name before the colon. "Mem" is only a prefix of MemTotal and
    // MemFree and finds nothing, so 0 also means the key is absent.
    EXPECT_EQ(zv::MeminfoBytes(text, "Mem"), 0u);
    // A figure with trailing junk, "12x", is rejected as a whole rather than read as 12.
    EXPECT_EQ(zv::MeminfoBytes(text, "Broken"), 0u);
    // 2^54 times 1024 is 2^64, one past the largest 64-bit value, so the overflow yields 0 instead
    // of a wrapped figure.
    EXPECT_EQ(zv::MeminfoBytes(text, "Huge"), 0u); // 2^54 kB does not fit 64 bits in bytes
    // Empty text, as when meminfo could not be read, also gives 0.
    EXPECT_EQ(zv::MeminfoBytes(QByteArray(), "MemTotal"), 0u);
}

TEST(Meminfo, CgroupMountsFromMountinfo)
{
    // A hybrid layout: a tmpfs at /sys/fs/cgroup, two v1 controllers under it and the v2 hierarchy
    // at unified. The fields are mount ID, parent ID, device, root, mount point and options, then,
    // after the lone "-", the file-system type, source and super options.
    const QByteArray hybrid =
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime shared:9 - cgroup2 cgroup2 rw\n";
    // kCgroup2 selects the line whose file-system type is cgroup2. point is taken from the
    // mount-point field and root from the root field.
    zv::SxCgroupMount mount = zv::CgroupMount(hybrid, zv::kCgroup2);
    EXPECT_EQ(mount.point, QStringLiteral("/sys/fs/cgroup/unified"));
    EXPECT_EQ(mount.root, QStringLiteral("/"));
    // kCgroup1Memory skips the cpu line and takes the cgroup line whose super options list memory.
    mount = zv::CgroupMount(hybrid, zv::kCgroup1Memory);
    EXPECT_EQ(mount.point, QStringLiteral("/sys/fs/cgroup/memory"));
    EXPECT_EQ(mount.root, QStringLiteral("/"));

    // Mountinfo writes blanks in paths as the octal escape \040, and both root and point come back
    // unescaped.
    mount =
        zv::CgroupMount("7 1 0:9 /ctr\\040a /mnt/my\\040cg rw - cgroup2 none rw\n", zv::kCgroup2);
    EXPECT_EQ(mount.point, QStringLiteral("/mnt/my cg"));
    EXPECT_EQ(mount.root, QStringLiteral("/ctr a"));
    // Other three-digit octal escapes are decoded as well: 134, 011 and 012 give a backslash, a
    // tab and a newline.
    mount = zv::CgroupMount("7 1 0:9 /a\\134b\\011 /m\\012n rw - cgroup2 none rw\n", zv::kCgroup2);
    EXPECT_EQ(mount.point, QStringLiteral("/m\nn"));
    EXPECT_EQ(mount.root, QStringLiteral("/a\\b\t"));

    // The memory controller may share a hierarchy with others and show a sub-tree.
    mount = zv::CgroupMount("8 1 0:9 /docker/c1 /cg/cm rw - cgroup cgroup rw,cpu,memory,pids\n",
                            zv::kCgroup1Memory);
    // point is where the hierarchy is mounted and root is the sub-tree it shows. CgroupAvailable
    // later strips that root from the process's path.
    EXPECT_EQ(mount.point, QStringLiteral("/cg/cm"));
    EXPECT_EQ(mount.root, QStringLiteral("/docker/c1"));

    // Cutting the text before the line starting with 41 removes the only cgroup2 mount, so point
    // stays empty.
    EXPECT_TRUE(
        zv::CgroupMount(hybrid.left(hybrid.lastIndexOf("41")), zv::kCgroup2).point.isEmpty());
    // Only a "cgroup" mount whose super options name the memory controller counts.
    const QByteArray noMemory =
        "32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
        "33 31 0:30 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,name=memory\n"
        "34 31 0:31 / /sys/fs/cgroup/un rw - cgroup2 cgroup2 rw,memory_recursiveprot\n"
        "35 31 0:32 / /mnt/memory rw,memory - cgroup cgroup rw,cpuacct\n";
    // None of these lines qualifies. The first has only cpu. name=memory names a hierarchy, not
    // the controller. The third is of type cgroup2. The last has memory in its mount options but
    // not in its super options.
    EXPECT_TRUE(zv::CgroupMount(noMemory, zv::kCgroup1Memory).point.isEmpty());
}

// Mount lines for a fake cgroup tree under root: "unified" holds the v2 hierarchy, "memory"
// the v1 memory controller and "cpu" another v1 controller.
QByteArray FakeMountinfo(const QString& root, bool withMemory = true)
{
    // The folder goes through the local file-name encoding and its blanks become \040, as
    // mountinfo escapes them, so a temporary path containing spaces still parses.
    QByteArray escaped = QFile::encodeName(root);
    escaped.replace(' ', "\\040");
    QByteArray text = "32 31 0:29 / " + escaped + "/cpu rw - cgroup cgroup rw,cpu\n";
    // Leaving out the memory line lets a case check that v1 limit files are ignored when no mount
    // carries the memory controller.
    if (withMemory)
        text += "35 31 0:32 / " + escaped + "/memory rw - cgroup cgroup rw,memory\n";
    text += "41 31 0:38 / " + escaped + "/unified rw - cgroup2 cgroup2 rw\n";
    return text;
}

TEST(Meminfo, CgroupLimitsCapTheAvailableFigure)
{
    const std::uint64_t memAvailable = 100000;
    const QByteArray unlimited = "9223372036854771712\n"; // v1's "no limit"
    // files holds paths below the fake root with their contents. procSelfCgroup is text in the
    // /proc/self/cgroup form of hierarchy ID, controllers and path, where the v2 line has ID 0 and
    // no controllers. memoryMounted decides whether FakeMountinfo adds the v1 memory line.
    const struct {
        const char* what;
        QList<QPair<QString, QByteArray>> files;
        QByteArray procSelfCgroup;
        std::uint64_t expected;
        bool memoryMounted = true;
    } cases[] = {
        {"limit below MemAvailable",
         {{"unified/a/b/memory.max", "30000\n"}, {"unified/a/b/memory.current", "10000\n"}},
         "0::/a/b\n",
         20000},
        {"limit above MemAvailable",
         {{"unified/a/b/memory.max", "900000\n"}, {"unified/a/b/memory.current", "10000\n"}},
         "0::/a/b\n",
         memAvailable},
        {"no limit",
         {{"unified/a/b/memory.max", "max\n"}, {"unified/a/b/memory.current", "10000\n"}},
         "0::/a/b\n",
         memAvailable},
        {"parent leaves less room",
         {{"unified/a/memory.max", "50000\n"},
          {"unified/a/memory.current", "45000\n"},
          {"unified/a/b/memory.max", "30000\n"},
          {"unified/a/b/memory.current", "1000\n"}},
         "0::/a/b\n",
         5000},
        {"child leaves less room",
         {{"unified/a/memory.max", "50000\n"},
          {"unified/a/memory.current", "1000\n"},
          {"unified/a/b/memory.max", "max\n"},
          {"unified/a/b/c/memory.max", "8000\n"},
          {"unified/a/b/c/memory.current", "1000\n"}},
         "0::/a/b/c\n",
         7000},
        {"limit at the mount point", // a container's own cgroup namespace
         {{"unified/memory.max", "40000\n"}, {"unified/memory.current", "15000\n"}},
         "0::/\n",
         25000},
        {"usage above the limit",
         {{"unified/a/memory.max", "30000\n"}, {"unified/a/memory.current", "31000\n"}},
         "0::/a\n",
         0},
        {"limit without usage", {{"unified/a/memory.max", "30000\n"}}, "0::/a\n", memAvailable},
        {"unreadable limit",
         {{"unified/a/memory.max", "lots\n"}, {"unified/a/memory.current", "1\n"}},
         "0::/a\n",
         memAvailable},
        {"missing files", {}, "0::/a/b\n", memAvailable},
        {"no cgroup v2 line",
         {{"unified/a/memory.max", "30000\n"}, {"unified/a/memory.current", "10000\n"}},
         "4:memory:/a\n1:cpu:/\n",
         memAvailable},
        {"path with a trailing blank",
         {{"unified/a /memory.max", "30000\n"},
          {"unified/a /memory.current", "10000\n"},
          {"unified/a/memory.max", "50000\n"},
          {"unified/a/memory.current", "45000\n"}},
         "0::/a \n",
         20000},
        {"path with colons", // only the first two colons separate fields
         {{"unified/a:b/memory.max", "30000\n"}, {"unified/a:b/memory.current", "10000\n"}},
         "0::/a:b\n",
         20000},
        {"path outside the namespace's root", // nothing of it is visible under the mount
         {{"unified/memory.max", "max\n"},
          {"outside/memory.max", "30000\n"},
          {"outside/memory.current", "10000\n"},
          {"memory.max", "30000\n"},
          {"memory.current", "10000\n"}},
         "0::/../outside\n",
         memAvailable},
        {"v1 lines beside the v2 one",
         {{"unified/a/memory.max", "30000\n"}, {"unified/a/memory.current", "10000\n"}},
         "4:memory:/x\n0::/a\n",
         20000},

        {"v1 limit below MemAvailable",
         {{"memory/a/b/memory.limit_in_bytes", "30000\n"},
          {"memory/a/b/memory.usage_in_bytes", "10000\n"}},
         "5:cpu:/\n4:memory:/a/b\n0::/\n",
         20000},
        {"v1 parent leaves less room",
         {{"memory/a/memory.limit_in_bytes", "50000\n"},
          {"memory/a/memory.usage_in_bytes", "45000\n"},
          {"memory/a/b/memory.limit_in_bytes", "30000\n"},
          {"memory/a/b/memory.usage_in_bytes", "1000\n"}},
         "4:memory:/a/b\n",
         5000},
        {"v1 child leaves less room, between unlimited levels",
         {{"memory/memory.limit_in_bytes", unlimited},
          {"memory/memory.usage_in_bytes", "90000\n"},
          {"memory/a/memory.limit_in_bytes", unlimited},
          {"memory/a/memory.usage_in_bytes", "20000\n"},
          {"memory/a/b/memory.limit_in_bytes", "8000\n"},
          {"memory/a/b/memory.usage_in_bytes", "1000\n"}},
         "4:memory:/a/b\n",
         7000},
        {"v1 unlimited everywhere",
         {{"memory/memory.limit_in_bytes", unlimited},
          {"memory/memory.usage_in_bytes", "1651802112\n"},
          {"memory/a/memory.limit_in_bytes", unlimited},
          {"memory/a/memory.usage_in_bytes", "3706880\n"}},
         "4:memory:/a\n0::/\n",
         memAvailable},
        {"v1 usage above the limit",
         {{"memory/a/memory.limit_in_bytes", "30000\n"},
          {"memory/a/memory.usage_in_bytes", "30001\n"}},
         "4:memory:/a\n",
         0},
        {"v1 controller sharing a hierarchy",
         {{"memory/a/memory.limit_in_bytes", "30000\n"},
          {"memory/a/memory.usage_in_bytes", "12000\n"}},
         "4:cpu,memory,pids:/a\n",
         18000},
        {"v1 limits of another controller's path",
         {{"memory/a/memory.limit_in_bytes", "30000\n"},
          {"memory/a/memory.usage_in_bytes", "12000\n"}},
         "5:cpu:/a\n4:memory:/b\n3:name=memory:/a\n",
         memAvailable},
        {"v1 smaller than v2",
         {{"unified/a/memory.max", "30000\n"},
          {"unified/a/memory.current", "10000\n"},
          {"memory/b/memory.limit_in_bytes", "9000\n"},
          {"memory/b/memory.usage_in_bytes", "2000\n"}},
         "4:memory:/b\n0::/a\n",
         7000},
        {"v2 smaller than v1",
         {{"unified/a/memory.max", "30000\n"},
          {"unified/a/memory.current", "25000\n"},
          {"memory/b/memory.limit_in_bytes", "9000\n"},
          {"memory/b/memory.usage_in_bytes", "2000\n"}},
         "4:memory:/b\n0::/a\n",
         5000},
        {"v1 limits where no cgroup mount has the memory controller",
         {{"memory/a/memory.limit_in_bytes", "30000\n"},
          {"memory/a/memory.usage_in_bytes", "10000\n"},
          {"cpu/a/memory.limit_in_bytes", "30000\n"},
          {"cpu/a/memory.usage_in_bytes", "10000\n"}},
         "5:cpu:/a\n4:memory:/a\n",
         memAvailable,
         false},
    };
    // Each case gets its own temporary root, so the files of one case never reach another. For
    // example, in "parent leaves less room", a/b leaves 30000 - 1000 = 29000 but a leaves only
    // 50000 - 45000 = 5000, and the smallest room along the path wins. Usage above a limit gives
    // 0, and a limit without readable usage, or one that cannot be parsed, is ignored.
    for (const auto& c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const auto& file : c.files)
            WriteFile(root.path(), file.first, file.second);
        // The mountinfo and cgroup texts are passed in directly, so the real /proc is never read.
        // When both v1 and v2 limits apply, the smaller room wins: in "v1 smaller than v2", 9000 -
        // 2000 = 7000 beats 30000 - 10000 = 20000.
        EXPECT_EQ(zv::CappedAvailable(FakeMountinfo(root.path(), c.memoryMounted), c.procSelfCgroup,
                                      memAvailable),
                  c.expected)
            << c.what;
    }
}

TEST(Meminfo, CgroupMountShowingASubtree)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    WriteFile(root.path(), "b/memory.max", "30000\n");
    WriteFile(root.path(), "b/memory.current", "10000\n");
    // The mount shows sub-tree /ctr, so the process path /ctr/b maps to b under the mount point,
    // giving 30000 - 10000 = 20000.
    EXPECT_EQ(zv::CgroupAvailable(zv::kCgroup2, {root.path(), "/ctr"}, "0::/ctr/b\n", 100000),
              20000u);
    // A process outside the mounted sub-tree cannot see its limits.
    EXPECT_EQ(zv::CgroupAvailable(zv::kCgroup2, {root.path(), "/ctr"}, "0::/other/b\n", 100000),
              100000u);
    // An empty mount point stands for no mount, and the available figure passes through unchanged.
    EXPECT_EQ(zv::CgroupAvailable(zv::kCgroup2, {QString(), "/"}, "0::/b\n", 100000), 100000u);

    WriteFile(root.path(), "c/memory.limit_in_bytes", "30000\n");
    WriteFile(root.path(), "c/memory.usage_in_bytes", "4000\n");
    // v1 strips the root the same way: /docker/c1/c under root /docker/c1 becomes c, giving 30000
    // - 4000 = 26000.
    EXPECT_EQ(zv::CgroupAvailable(zv::kCgroup1Memory, {root.path(), "/docker/c1"},
                                  "4:memory:/docker/c1/c\n", 100000),
              26000u);
}

TEST(CacheSize, SysconfThenSysfs)
{
    // A K suffix multiplies by 1024 and M by 1048576, so "1024K" is 1048576 bytes. A trailing
    // newline, as read from a sysfs file, is accepted.
    EXPECT_EQ(zv::ParseCacheSize("1024K\n"), 1048576u);
    EXPECT_EQ(zv::ParseCacheSize("8M"), 8u * 1048576);
    EXPECT_EQ(zv::ParseCacheSize("512"), 512u);
    // Empty text, a bare suffix and letters all give 0.
    EXPECT_EQ(zv::ParseCacheSize(""), 0u);
    EXPECT_EQ(zv::ParseCacheSize("K"), 0u);
    EXPECT_EQ(zv::ParseCacheSize("big"), 0u);

    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    // A fake sysfs cache folder holds one indexN subfolder per cache, each with a level file and a
    // size file. Only index2 is level 2, at 1280K = 1310720 bytes.
    WriteFile(cache.path(), "index0/level", "1\n");
    WriteFile(cache.path(), "index0/size", "48K\n");
    WriteFile(cache.path(), "index1/level", "1\n");
    WriteFile(cache.path(), "index1/size", "32K\n");
    WriteFile(cache.path(), "index2/level", "2\n");
    WriteFile(cache.path(), "index2/size", "1280K\n");
    WriteFile(cache.path(), "index3/level", "3\n");
    WriteFile(cache.path(), "index3/size", "30720K\n");

    // A positive first figure is returned as it stands, without consulting the folder.
    EXPECT_EQ(zv::Level2CacheSize(1048576, cache.path()), 1048576u);
    // Zero, -1 and 0x100000000 all fall back to the folder's level-2 size.
    EXPECT_EQ(zv::Level2CacheSize(0, cache.path()), 1310720u);
    EXPECT_EQ(zv::Level2CacheSize(-1, cache.path()), 1310720u);
    EXPECT_EQ(zv::Level2CacheSize(0x100000000L, cache.path()), 1310720u);
    // A folder that does not exist gives 0.
    EXPECT_EQ(zv::Level2CacheSize(0, cache.filePath("none")), 0u);

    QTemporaryDir noLevel2;
    ASSERT_TRUE(noLevel2.isValid());
    WriteFile(noLevel2.path(), "index0/level", "1\n");
    WriteFile(noLevel2.path(), "index0/size", "32K\n");
    // A folder without any level-2 entry also gives 0.
    EXPECT_EQ(zv::Level2CacheSize(0, noLevel2.path()), 0u);
}

TEST(Memory, ManagedFigures)
{
    // These run against the live machine: no managed total is reported, total RAM is positive, and
    // the available managed figure is not above it.
    EXPECT_EQ(zv::TotalManagedRAM(), 0u);
    EXPECT_GT(zv::TotalRAM(), 0u);
    EXPECT_LE(zv::AvailableManagedRAM(), zv::TotalRAM());
}

} // namespace
