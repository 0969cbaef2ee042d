/* A library an ordinary user preloads (LD_PRELOAD) into an authorised program: its code runs inside that
   program before main. It only leaves a mark, in the file VA_TEST_PRELOAD_MARKER names, to show that it ran. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMark(void)
{
    const char* marker = getenv("VA_TEST_PRELOAD_MARKER");
    if (marker == NULL)
        return;
    const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        (void)!write(fd, "injected\n", 9);
        close(fd);
    }
}
