#pragma once

// An open file descriptor, closed with its owner.
namespace platform
{
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    // Gives the descriptor up without closing it.
    int release();
    // Closes now; false when close reported an error (for writes whose last error shows only there).
    bool close();
    explicit operator bool() const { return fd >= 0; }

private:
    int fd = -1;
};
} // namespace platform
