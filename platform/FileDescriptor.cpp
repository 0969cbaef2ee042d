/*
 * Moves and closes one descriptor, with -1 standing for none; close() empties the member through
 * release() before the system call, so even a failed close is not repeated by the destructor.
 */
#include "platform/FileDescriptor.h"

#include <unistd.h>

namespace platform
{
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
    {
        // The descriptor held so far must be closed before it is overwritten, or it would leak.
        close();
        fd = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() { close(); }

int FileDescriptor::release()
{
    const int f = fd;
    fd = -1;
    return f;
}

bool FileDescriptor::close()
{
    if (fd < 0)
        return true;
    return ::close(release()) == 0;
}
} // namespace platform
