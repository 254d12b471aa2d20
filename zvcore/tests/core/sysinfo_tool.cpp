// Prints the memory and cache figures and a file's MD5 digest as zvcore sees them, for the
// cross-check against the system's own files and md5sum (check_sysinfo.py).
//
//   sysinfo_tool FILE
//       {"total": ..., "available": ..., "l2": ..., "md5status": ..., "md5": "hex"}

#include "zvcore/core/system/fileutils.h"
#include "zvcore/core/system/systemmemory.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sysinfo_tool FILE\n");
        return 2;
    }
    QByteArray digest;
    const unsigned int status = zv::FileMd5Sum(QString::fromLocal8Bit(argv[1]), digest);
    std::printf("{\"total\": %llu, \"available\": %llu, \"l2\": %u, \"md5status\": %u, "
                "\"md5\": \"%s\"}\n",
                static_cast<unsigned long long>(zv::TotalRAM()),
                static_cast<unsigned long long>(zv::AvailableRAM()), zv::L2CacheSize(), status,
                digest.toHex().constData());
    return 0;
}
