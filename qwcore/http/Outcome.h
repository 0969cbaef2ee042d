#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qwcore
{
// How a transfer or a task step ended.
enum class OutcomeType : std::int32_t
{
    none = 0,
    completed = 1,
    stopped = 2,
    timeout = 3,
    error = 4
};

// "none", "completed", "stopped", "timeout" or "error"; any other value throws std::invalid_argument
// "Invalid OutcomeType".
std::string toString(OutcomeType type);
} // namespace qwcore

namespace qwcore::Http
{
// The HTTP status number of a response (200, 206, 404, ...).
using StatusCode = std::int32_t;

// Error numbers of this layer's own transports.
namespace ErrorNumber
{
constexpr std::int32_t transport = 0;      // connection, TLS or I/O failure
constexpr std::int32_t badStatusLine = 1;  // the status line was not valid HTTP
constexpr std::int32_t lengthMismatch = 2; // body bytes differ from the response's Content-Length
constexpr std::int32_t localWrite = 3;     // received bytes could not be written to the local file
} // namespace ErrorNumber

// How one transfer ended. An HTTP error status is a completed transfer; callers judge the status.
class Outcome
{
public:
    Outcome() = default;

    static Outcome completed(StatusCode status);
    static Outcome failure(std::int32_t errorNumber, std::string message);
    static Outcome stopped();
    static Outcome timeout();

    OutcomeType getType() const { return type; }
    bool isCompleted() const { return type == OutcomeType::completed; }
    bool isStopped() const { return type == OutcomeType::stopped; }
    bool isTimedOut() const { return type == OutcomeType::timeout; }
    bool isError() const { return type == OutcomeType::error; }
    std::optional<StatusCode> getHttpStatus() const { return status; }
    std::optional<std::int32_t> getErrorCode() const { return error; }

    OutcomeType type = OutcomeType::none;
    std::optional<StatusCode> status;  // only for completed
    std::optional<std::int32_t> error; // only for error
    std::string message;               // only for error
};
} // namespace qwcore::Http
