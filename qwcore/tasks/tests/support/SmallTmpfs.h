#pragma once

#include <sys/mount.h>

#include <filesystem>

namespace testsupport
{
// A small file system of its own (1 MiB), mounted for one test; needs root.
class SmallTmpfs
{
public:
    explicit SmallTmpfs(const std::filesystem::path& where) : mountPoint(where)
    {
        std::filesystem::create_directories(where);
        mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted)
            ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool isMounted() const { return mounted; }

private:
    std::filesystem::path mountPoint;
    bool mounted = false;
};
} // namespace testsupport
