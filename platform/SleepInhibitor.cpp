/*
 * Asks logind over the system bus for an inhibitor and keeps the descriptor it answers with.
 * acquire() opens a bus connection for that one call and closes it again; holding the lock needs
 * just the duplicated descriptor, which release() or the destructor closes.
 */
#include "platform/SleepInhibitor.h"

#include "platform/Text.h"

#include <atomic>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace platform
{
namespace
{
std::atomic<bool> warned{ false };

void warnOnce(const std::string& reason)
{
    // exchange sets the flag and returns its old value in one step, so two threads failing
    // together still log once.
    if (!warned.exchange(true))
        spdlog::warn("Idle sleep cannot be prevented: {}", reason);
}
} // namespace

SleepInhibitor::~SleepInhibitor() { release(); }

bool SleepInhibitor::acquire(const std::string& who, const std::string& why)
{
    // A second call keeps the existing lock along with its first who and why.
    if (fd >= 0)
        return true;

    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0)
    {
        warnOnce(std::string("no system bus (") + errnoText(-r) + ")");
        return false;
    }

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit", &error, &reply, "ssss", "sleep:idle", who.c_str(), why.c_str(), "block");
    if (r < 0)
    {
        warnOnce(std::string("logind refused or is missing (") + (error.message ? error.message : errnoText(-r)) + ")");
    }
    else
    {
        int received = -1;
        if (sd_bus_message_read(reply, "h", &received) >= 0 && received >= 0)
            fd = fcntl(received, F_DUPFD_CLOEXEC, 3); // the message owns the received descriptor
        if (fd < 0)
            warnOnce("logind sent no inhibitor descriptor");
    }
    // Must come after the duplication, because freeing the reply closes the descriptor it owns.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return fd >= 0;
}

void SleepInhibitor::release()
{
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
}
} // namespace platform
