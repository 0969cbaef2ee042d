// Downloads one large file over loopback (plain and TLS) through the own HTTP client, through the libcurl
// connector and with `curl -o`, all from the same server in the same run, and prints the best time of
// each, its ratio to curl's and the peak memory of the process that downloaded.
//
//   http_download_bench [size in MiB, default 1024] [repeats, default 3]
//
// The file, the certificates and the downloads live in a temporary folder removed at the end.

#include "qwcore/http/CURLConnector.h"
#include "qwcore/http/Http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef VA_TESTSTORE_DIR
#error "VA_TESTSTORE_DIR names tools/teststore"
#endif

namespace fs = std::filesystem;

namespace
{
// Writes a random payload, forks a server that sends it over plain TCP and TLS, and runs each
// download in a child process, so that time and peak memory belong to that download alone. For the
// own client and libcurl the child is this same program started again with --download, which main
// passes to download(); the third transport is the curl command. Children report through their
// exit code, and timed() turns a failure into a negative time. Both listeners exist before the
// fork, so the ports are known to main and early connections wait in the queue. main keeps the
// best figures per transport and protocol and prints them after the server has ended.
int listenOnLoopback(int& port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0)
        std::exit(2);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

// Reads up to the blank line that ends a request's head and discards it, so any path gets the
// payload. The search covers all bytes so far, which finds an ending split across two reads. False
// means the peer closed or failed first.
bool readHead(int fd, SSL* ssl)
{
    std::string head;
    char c[4096];
    while (head.find("\r\n\r\n") == std::string::npos)
    {
        const int n = ssl != nullptr ? SSL_read(ssl, c, sizeof c) : static_cast<int>(::read(fd, c, sizeof c));
        if (n <= 0)
            return false;
        head.append(c, static_cast<std::size_t>(n));
    }
    return true;
}

// One connection: the whole file, then the end of the stream (TLS: with a close notification).
void serve(int fd, SSL_CTX* tls, const std::string& file)
{
    SSL* ssl = nullptr;
    if (tls != nullptr)
    {
        ssl = SSL_new(tls);
        // SSL_set_fd does not make SSL_free close the descriptor, so each path closes fd itself.
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1)
        {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    const int in = ::open(file.c_str(), O_RDONLY);
    const auto size = static_cast<std::uint64_t>(fs::file_size(file));
    if (readHead(fd, ssl))
    {
        const auto head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
        if (ssl != nullptr)
        {
            SSL_write(ssl, head.data(), static_cast<int>(head.size()));
            // TLS has to encrypt in user space, so the file passes through this buffer; the plain
            // branch lets sendfile move it inside the kernel.
            std::vector<char> block(256 * 1024);
            ssize_t n;
            while ((n = ::read(in, block.data(), block.size())) > 0)
                if (SSL_write(ssl, block.data(), static_cast<int>(n)) <= 0)
                    break;
            SSL_shutdown(ssl);
        }
        else
        {
            (void)!::write(fd, head.data(), head.size());
            off_t offset = 0;
            // sendfile may send less than asked and advances offset itself, so the loop asks for
            // the rest.
            while (static_cast<std::uint64_t>(offset) < size)
                if (::sendfile(fd, in, &offset, size - static_cast<std::uint64_t>(offset)) <= 0)
                    break;
        }
    }
    ::close(in);
    if (ssl != nullptr)
        SSL_free(ssl);
    ::shutdown(fd, SHUT_WR);
    // Reads until the client closes. Closing with received bytes still unread can reset the
    // connection and cost the client data it has not read yet.
    char drain[256];
    while (::read(fd, drain, sizeof drain) > 0)
    {}
    ::close(fd);
}

// One accept loop gets its own thread, the other keeps this one and does not return; the process
// ends when main sends SIGTERM. It inherits main's ignored SIGPIPE, so a client that leaves early
// causes a failed write rather than ending the server.
[[noreturn]] void runServer(int plain, int secure, const std::string& file, const fs::path& certificates)
{
    SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(tls, (certificates / "server.pem").c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(tls, (certificates / "server.key").c_str(), SSL_FILETYPE_PEM) != 1)
        std::exit(3);
    auto loop = [&](int listener, SSL_CTX* context) {
        for (;;)
        {
            const int fd = ::accept(listener, nullptr, nullptr);
            // std::thread copies the path for each connection, while the TLS context is shared and
            // lives as long as the process.
            if (fd >= 0)
                std::thread(serve, fd, context, file).detach();
        }
    };
    std::thread(loop, plain, nullptr).detach();
    loop(secure, tls);
    std::exit(0);
}

// Returns 0 once everything is written and 1 on failure; the loop is needed because write may take
// only part of the data.
int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto n = ::write(fd, data, size);
        if (n <= 0)
            return 1;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Runs in a child process: one download with the named transport into `out`; the exit code tells success.
int download(const std::string& transport, const std::string& url, const std::string& out, std::uint64_t expected)
{
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::uint64_t written = 0;
    bool ok = false;
    if (transport == "asio")
    {
        const auto parts = qwcore::parseUrl(url);
        qwcore::Http::Http client;
        const auto outcome = client.request(
            qwcore::Http::Request::makeGet(qwcore::Http::Endpoint::fromUrl(parts), parts.path, 0),
            [&](qwcore::Http::StatusCode, unsigned long, asio::streambuf* buffer) {
                for (const auto& piece : buffer->data())
                    writeAll(fd, static_cast<const char*>(piece.data()), piece.size());
                // Counted before consume, which empties the buffer.
                written += buffer->size();
                buffer->consume(buffer->size());
            },
            [] {});
        ok = outcome.isCompleted();
        if (!ok)
            std::fprintf(stderr, "asio: %s\n", outcome.message.c_str());
    }
    else
    {
        struct Sink
        {
            int fd;
            std::uint64_t written = 0;
            static std::size_t take(Sink* sink, const char* data, std::size_t size)
            {
                sink->written += size;
                // By libcurl's convention a write callback that returns less than it was given
                // aborts the transfer, so a failed disk write ends the download.
                return writeAll(sink->fd, data, size) == 0 ? size : 0;
            }
        } sink{ fd };
        qwcore::Http::CURLConnector<Sink> connector(&sink, url, {}, {});
        connector.writeHook = &Sink::take;
        ok = connector.download(0);
        written = sink.written;
        if (!ok)
            std::fprintf(stderr, "libcurl: %s\n", connector.getErrorText().c_str());
    }
    ::close(fd);
    // A transfer that completed with the wrong length also counts as failed.
    return ok && written == expected ? 0 : 1;
}

// Negative seconds mark a failed run; in main's map, zero seconds mean that no run has succeeded
// yet.
struct Run
{
    double seconds;
    long peakKiB;
};

// The time spans fork to exit, so process start-up is included for every transport alike. wait4
// gives the usage of this one child, where ru_maxrss is in KiB on Linux.
Run timed(const std::vector<std::string>& argv)
{
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::vector<char*> args;
        // The pointers refer to argv's own strings, which stay valid until execvp replaces the
        // process; the list must end with a null pointer.
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        // Reached only if execvp failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the non-zero code makes the parent report a failure.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
        return { -1, 0 };
    }
    return { took.count(), usage.ru_maxrss };
}
} // namespace

int main(int argc, char** argv)
{
    // The child's entry: program, flag, transport, URL, output path and size make six arguments.
    // It must come before the normal parsing, which would read the flag as a size.
    if (argc == 6 && std::string(argv[1]) == "--download")
        return download(argv[2], argv[3], argv[4], std::stoull(argv[5]));

    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 3;
    ::signal(SIGPIPE, SIG_IGN);

    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/http-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const auto file = (folder / "payload.bin").string();
    {
        std::vector<char> block(1 << 20);
        std::mt19937_64 random(42);
        for (auto& c : block)
            c = static_cast<char>(random());
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (std::uint64_t i = 0; i < mib; ++i)
        {
            block[i % block.size()] ^= 1; // no two mebibytes alike
            writeAll(fd, block.data(), block.size());
        }
        ::close(fd);
    }
    const auto size = mib << 20;
    if (std::system(("'" VA_TESTSTORE_DIR "/make-test-ca' '" + (folder / "ca").string() + "'").c_str()) != 0)
        return 1;
    ::setenv("VA_CA_FILE", (folder / "ca" / "ca.pem").c_str(), 1);
    // Children inherit the environment, and a proxy set there could draw the downloads away from
    // the loopback server.
    for (const char* name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        ::unsetenv(name);

    int plainPort = 0, tlsPort = 0;
    const int plain = listenOnLoopback(plainPort);
    const int secure = listenOnLoopback(tlsPort);
    // The child stays in runServer. The parent then closes its copies of the listeners, leaving
    // the server as their holder.
    const pid_t server = ::fork();
    if (server == 0)
        runServer(plain, secure, file, folder / "ca");
    ::close(plain);
    ::close(secure);

    // Resolved to a full path, so starting the program again does not depend on argv[0] or a
    // search path.
    const std::string self = fs::canonical("/proc/self/exe").string();
    const auto out = (folder / "download.bin").string();
    std::map<std::string, Run> best;
    const std::vector<std::string> transports{ "asio", "libcurl", "curl -o" };
    // Transports alternate within each repeat, so a slow spell of the machine is less likely to
    // fall on one of them alone.
    for (int r = 0; r < repeats; ++r)
        for (const bool tls : { false, true })
            for (const auto& transport : transports)
            {
                const auto url = std::string(tls ? "https" : "http")
                                 + "://localhost:" + std::to_string(tls ? tlsPort : plainPort) + "/payload.bin";
                const auto run = transport == "curl -o"
                                     ? timed({ "curl", "-sS", "--fail", "--cacert", (folder / "ca" / "ca.pem").string(),
                                               "-o", out, url })
                                     : timed({ self, "--download", transport, url, out, std::to_string(size) });
                // The size check matters for curl, which is not told the expected length. It comes
                // second because file_size throws when there is no file.
                if (run.seconds < 0 || fs::file_size(out) != size)
                {
                    std::fprintf(stderr, "%s over %s failed\n", transport.c_str(), tls ? "TLS" : "TCP");
                    continue;
                }
                fs::remove(out);
                auto& kept = best[transport + (tls ? " TLS" : " TCP")];
                // Time and memory are kept separately: runs of 3.0 s with 40 MiB and 2.5 s with 38
                // MiB leave 2.5 s and 40 MiB.
                if (kept.seconds == 0 || run.seconds < kept.seconds)
                    kept.seconds = run.seconds;
                kept.peakKiB = std::max(kept.peakKiB, run.peakKiB);
            }

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(folder);

    std::printf("%llu MiB over loopback, best of %d\n", static_cast<unsigned long long>(mib), repeats);
    std::printf("%-14s %9s %10s %12s %15s\n", "transport", "seconds", "MiB/s", "vs curl -o", "peak RSS (MiB)");
    for (const char* over : { " TCP", " TLS" })
    {
        // The ratio is curl's time over the transport's, so above 1 is faster than curl: 2.0 s
        // against 1.6 s gives 1.25. If no curl run succeeded, the reference is 0 and so are the
        // ratios.
        const auto reference = best["curl -o" + std::string(over)].seconds;
        for (const auto& transport : transports)
        {
            const auto& run = best[transport + over];
            if (run.seconds <= 0)
                continue;
            std::printf("%-14s %9.3f %10.0f %12.2f %15.1f\n", (transport + over).c_str(), run.seconds,
                        static_cast<double>(mib) / run.seconds, reference / run.seconds, run.peakKiB / 1024.0);
        }
    }
    return 0;
}
