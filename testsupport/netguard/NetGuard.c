/* Preloaded into every test run (scripts/test): tests talk to this machine only. A name lookup of anything but
 * a loopback name, or a connection or datagram to an address off loopback, is refused and written to the file
 * named by VA_NET_GUARD_LOG (and to standard error), so the run can fail on it afterwards. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

/* Builds the whole line first and sends it with one write per target, so that lines from several
   test processes do not mix piece by piece. */
static void va_guard_report(const char* what, const char* target)
{
    char line[512];
    int n = snprintf(line, sizeof line, "network guard: %s (pid %d) %s %s: refused\n", program_invocation_short_name,
                     (int)getpid(), what, target);
    if (n < 0)
        return;
    /* snprintf returns the length the full text would have had. For a line of 600 characters n
       becomes 511, the characters really in the buffer without its closing NUL. */
    if (n >= (int)sizeof line)
        n = (int)sizeof line - 1;
    ssize_t ignored = write(STDERR_FILENO, line, (size_t)n);
    const char* log = getenv("VA_NET_GUARD_LOG");
    if (log && *log)
    {
        /* Opened anew for each report and in append mode, so processes sharing the log add to its
           end and do not overwrite each other. */
        int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ignored = write(fd, line, (size_t)n);
            close(fd);
        }
    }
    (void)ignored;
}

static int va_guard_loopback_name(const char* node)
{
    struct in6_addr v6;
    struct in_addr v4;
    /* Numeric addresses resolve nothing; where they lead is judged when something connects to them. */
    if (inet_pton(AF_INET, node, &v4) == 1 || inet_pton(AF_INET6, node, &v6) == 1)
        return 1;
    /* A fully qualified name may end in a dot: "localhost." has length 10 and is compared as the 9
       characters before it. */
    size_t length = strlen(node);
    if (length && node[length - 1] == '.')
        --length;
    static const char* const names[] = { "localhost", "ip6-localhost", "ip6-loopback" };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (length == strlen(names[i]) && strncasecmp(node, names[i], length) == 0)
            return 1;
    static const char suffix[] = ".localhost";
    /* sizeof counts the closing NUL, so the suffix is 10 characters long. "a.localhost" with 11
       matches; ".localhost" alone does not, as something must stand before the dot. */
    return length > sizeof suffix - 1
           && strncasecmp(node + length - (sizeof suffix - 1), suffix, sizeof suffix - 1) == 0;
}

/* Whether a socket address stays on this machine; other families than IP (Unix sockets, netlink) always do. */
static int va_guard_local_address(const struct sockaddr* address, socklen_t length, char* text, size_t size)
{
    /* With no address, or one too short to hold a family, there is nothing to judge, and the call
       goes on to the real function. A refusal comes only from the IP branches below, which fill in
       text first for the report. */
    if (!address || length < (socklen_t)sizeof(sa_family_t))
        return 1;
    if (address->sa_family == AF_INET && length >= (socklen_t)sizeof(struct sockaddr_in))
    {
        const struct sockaddr_in* in = (const struct sockaddr_in*)address;
        uint32_t host = ntohl(in->sin_addr.s_addr);
        inet_ntop(AF_INET, &in->sin_addr, text, (socklen_t)size);
        return (host >> 24) == 127 || host == INADDR_ANY;
    }
    if (address->sa_family == AF_INET6 && length >= (socklen_t)sizeof(struct sockaddr_in6))
    {
        const struct sockaddr_in6* in6 = (const struct sockaddr_in6*)address;
        inet_ntop(AF_INET6, &in6->sin6_addr, text, (socklen_t)size);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr))
            return 1;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return 1;
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    static int (*next)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    /* RTLD_NEXT finds the definition after this library's own; a plain call by name would come
       back here without end. The pointer is kept for later calls, and the other wrappers do the
       same. */
    if (!next)
        next = (int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**))dlsym(RTLD_NEXT,
                                                                                                   "getaddrinfo");
    /* A null node asks for no host name, only for a local address with the service, so it passes. */
    if (node && !va_guard_loopback_name(node))
    {
        va_guard_report("looked up", node);
        return EAI_NONAME;
    }
    return next(node, service, hints, result);
}

struct hostent* gethostbyname(const char* name)
{
    static struct hostent* (*next)(const char*);
    if (!next)
        next = (struct hostent * (*)(const char*)) dlsym(RTLD_NEXT, "gethostbyname");
    if (name && !va_guard_loopback_name(name))
    {
        va_guard_report("looked up", name);
        /* This function has no error result of its own: callers read the reason from h_errno after
           a null return. */
        h_errno = HOST_NOT_FOUND;
        return NULL;
    }
    return next(name);
}

int gethostbyname_r(const char* name, struct hostent* entry, char* buffer, size_t size, struct hostent** result,
                    int* error)
{
    static int (*next)(const char*, struct hostent*, char*, size_t, struct hostent**, int*);
    if (!next)
        next = (int (*)(const char*, struct hostent*, char*, size_t, struct hostent**, int*))dlsym(RTLD_NEXT,
                                                                                                   "gethostbyname_r");
    if (name && !va_guard_loopback_name(name))
    {
        va_guard_report("looked up", name);
        *result = NULL;
        *error = HOST_NOT_FOUND;
        /* The reentrant form reports an unknown host through a null result and the error argument,
           while the return value stays 0. */
        return 0;
    }
    return next(name, entry, buffer, size, result, error);
}

int connect(int fd, const struct sockaddr* address, socklen_t length)
{
    static int (*next)(int, const struct sockaddr*, socklen_t);
    if (!next)
        next = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    char text[INET6_ADDRSTRLEN] = "";
    if (!va_guard_local_address(address, length, text, sizeof text))
    {
        va_guard_report("connected to", text);
        /* Set after the report, whose own open and write calls may change errno. */
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, address, length);
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const struct sockaddr* address, socklen_t length)
{
    static ssize_t (*next)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    if (!next)
        next = (ssize_t(*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "sendto");
    char text[INET6_ADDRSTRLEN] = "";
    /* Without an address the datagram goes to the peer set by an earlier connect, which the
       wrapper above has judged already. */
    if (address && !va_guard_local_address(address, length, text, sizeof text))
    {
        va_guard_report("sent a datagram to", text);
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, data, size, flags, address, length);
}
