#include "hm_api/project/outputfolder_p.h"

#include "hm_api/project/plainname_p.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace hm::workerrun {

namespace {

class Fd
{
public:
    explicit Fd(int fd) : fd(fd) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }

private:
    int fd;
};

// Everything but a real folder: the writers open their files by path, so a link of any kind
// (also a dangling one or one to a folder) or a pipe or device in a result's place would take
// their bytes outside the folder. A link is removed as the link; what it names stays.
bool RemovableEntry(int dirFd, const char* name)
{
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

bool PrepareOutputFolder(const QString& inputDir, const QString& subdir)
{
    if (!IsPlainName(subdir))
        return false;
    const QByteArray parentPath =
        QFile::encodeName(inputDir.isEmpty() ? QStringLiteral(".") : inputDir);
    const QByteArray name = QFile::encodeName(subdir);
    Fd parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return false;
    if (::mkdirat(parent.get(), name.constData(), 0777) != 0 && errno != EEXIST)
        return false;
    Fd folder(
        ::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return false;

    DIR* dir = ::fdopendir(folder.get());
    if (!dir)
        return false;
    const int dirFd = folder.release(); // owned by dir from here
    // Names first: removing entries while the listing runs may skip others.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* entryName = entry->d_name;
        if (entryName[0] != '.' && std::strchr(entryName, '.'))
            names.emplace_back(entryName);
    }
    for (const std::string& entryName : names) {
        if (RemovableEntry(dirFd, entryName.c_str()))
            ::unlinkat(dirFd, entryName.c_str(), 0);
    }
    ::closedir(dir);
    return true;
}

} // namespace hm::workerrun
