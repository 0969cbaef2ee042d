#include "orvane/foundation/LogMessage.h"

#include "orvane/foundation/LogLine.h"

#include <cstdio>
#include <cstring>
#include <sched.h>

namespace Orvane
{
namespace
{
// One parsed printf conversion directive.
struct ConversionSpec
{
    bool leftAlign = false, showSign = false, spaceSign = false, alternate = false, zeroPad = false;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    char conversion = 0; // 0: the directive is empty or ran into the end of the format
};

// Widths and precisions come from format literals; the cap only keeps a mistyped one from overflowing.
constexpr int maxFieldSize = 65536;

int parseNumber(const char*& c)
{
    int n = 0;
    while (*c >= '0' && *c <= '9')
    {
        n = std::min(maxFieldSize, n * 10 + (*c - '0'));
        ++c;
    }
    return n;
}

ConversionSpec parseSpec(const char* begin, const char* end)
{
    ConversionSpec spec;
    if (begin == end || *begin != '%')
        return spec;
    const char* c = begin + 1;
    for (;; ++c)
    {
        if (*c == '-')
            spec.leftAlign = true;
        else if (*c == '+')
            spec.showSign = true;
        else if (*c == ' ')
            spec.spaceSign = true;
        else if (*c == '#')
            spec.alternate = true;
        else if (*c == '0')
            spec.zeroPad = true;
        else
            break;
    }
    // An asterisk's argument has already been consumed by the caller; a log argument counts as 0 there.
    if (*c == '*')
    {
        spec.width = 0;
        ++c;
    }
    else if (*c >= '0' && *c <= '9')
        spec.width = parseNumber(c);
    if (*c == '.')
    {
        ++c;
        if (*c == '*')
        {
            spec.precision = 0;
            ++c;
        }
        else
            spec.precision = parseNumber(c);
    }
    while (*c == 'h' || *c == 'l' || *c == 'L' || *c == 'j' || *c == 'z' || *c == 't')
        ++c;
    if (c < end)
        spec.conversion = *c;
    return spec;
}

// Scans one conversion directive starting at the percent sign; returns its end (past the conversion
// character, or at the terminating NUL). Counts the asterisks, each of which takes an argument.
const char* scanSpec(const char* c, int& asterisks)
{
    asterisks = 0;
    ++c;
    while (*c == '-' || *c == '+' || *c == ' ' || *c == '#' || *c == '0')
        ++c;
    if (*c == '*')
    {
        ++asterisks;
        ++c;
    }
    else
        while (*c >= '0' && *c <= '9')
            ++c;
    if (*c == '.')
    {
        ++c;
        if (*c == '*')
        {
            ++asterisks;
            ++c;
        }
        else
            while (*c >= '0' && *c <= '9')
                ++c;
    }
    while (*c == 'h' || *c == 'l' || *c == 'L' || *c == 'j' || *c == 'z' || *c == 't')
        ++c;
    return *c == '\0' ? c : c + 1;
}

// Copies literal text up to the next conversion (returned, at its percent sign) or the end; "%%" is one "%".
const char* copyLiteral(std::string& out, const char* f)
{
    for (;;)
    {
        const char* percent = std::strchr(f, '%');
        if (percent == nullptr)
        {
            out.append(f);
            return f + std::strlen(f);
        }
        out.append(f, static_cast<size_t>(percent - f));
        if (percent[1] != '%')
            return percent;
        out.push_back('%');
        f = percent + 2;
    }
}

template <typename T>
void appendPrintf(std::string& out, const std::string& format, T value)
{
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof buffer)
    {
        out.append(buffer, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

// Builds a printf directive of our own from the parsed parts, so that the format text never reaches
// snprintf directly (no %n, no mismatched argument types).
std::string makePrintfSpec(const ConversionSpec& spec, const char* flagsAllowed, bool withPrecision, const char* length,
                           char conversion)
{
    std::string f = "%";
    auto flag = [&](bool on, char c) {
        if (on && std::strchr(flagsAllowed, c) != nullptr)
            f.push_back(c);
    };
    flag(spec.leftAlign, '-');
    flag(spec.showSign, '+');
    flag(spec.spaceSign, ' ');
    flag(spec.alternate, '#');
    flag(spec.zeroPad, '0');
    if (spec.width > 0)
        f += std::to_string(spec.width);
    if (withPrecision && spec.precision >= 0)
        f += "." + std::to_string(spec.precision);
    f += length;
    f.push_back(conversion);
    return f;
}

// A text under width, fill and adjustment, as a stream writes it: "0" pads on the left unless left-aligned.
void appendPadded(std::string& out, const char* text, size_t length, const ConversionSpec& spec)
{
    const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    const size_t padding = width > length ? width - length : 0;
    if (spec.leftAlign)
    {
        out.append(text, length);
        out.append(padding, ' ');
    }
    else
    {
        out.append(padding, spec.zeroPad ? '0' : ' ');
        out.append(text, length);
    }
}

bool isFloatConversion(char c) { return c != 0 && std::strchr("eEfFgGaA", c) != nullptr; }

void appendChar(std::string& out, int value, const ConversionSpec& spec)
{
    appendPrintf(out, makePrintfSpec(spec, "-", false, "", 'c'), static_cast<int>(static_cast<unsigned char>(value)));
}

// Under %s any value is written in its plain form and then cut to the precision, as a stream would.
void appendAsText(std::string& out, const std::string& plain, const ConversionSpec& spec)
{
    size_t length = plain.size();
    if (spec.precision >= 0)
        length = std::min(length, static_cast<size_t>(spec.precision));
    appendPadded(out, plain.data(), length, spec);
}

void appendInteger(std::string& out, std::int64_t value, bool is32, const ConversionSpec& spec)
{
    const char c = spec.conversion;
    if (c == 'c')
        return appendChar(out, static_cast<int>(value), spec);
    if (c == 's')
    {
        std::string plain;
        appendPrintf(plain, "%lld", static_cast<long long>(value));
        return appendAsText(out, plain, spec);
    }
    if (c == 'u' || c == 'o' || c == 'x' || c == 'X' || c == 'p')
    {
        // An unsigned conversion sees the value at its own width, as printf does.
        const auto bits = is32 ? static_cast<unsigned long long>(static_cast<std::uint32_t>(value))
                               : static_cast<unsigned long long>(value);
        return appendPrintf(out, makePrintfSpec(spec, c == 'u' ? "-0" : "-#0", true, "ll", c == 'p' ? 'x' : c), bits);
    }
    // d, i, and conversions that do not fit an integer write it in decimal.
    appendPrintf(out, makePrintfSpec(spec, "-+ 0", c == 'd' || c == 'i', "ll", 'd'), static_cast<long long>(value));
}

void appendFloating(std::string& out, double value, const ConversionSpec& spec)
{
    const char c = spec.conversion;
    if (c == 'c')
        return appendChar(out, static_cast<int>(value), spec);
    if (c == 's')
    {
        std::string plain;
        appendPrintf(plain, "%g", value);
        return appendAsText(out, plain, spec);
    }
    // Conversions that do not fit a floating value write it in the general form.
    appendPrintf(out, makePrintfSpec(spec, "-+ #0", true, "", isFloatConversion(c) ? c : 'g'), value);
}
} // namespace

void LogArgument::appendFormatted(std::string& out, const char* specBegin, const char* specEnd) const
{
    const ConversionSpec spec = parseSpec(specBegin, specEnd);
    switch (kind)
    {
    case none: return;
    case int32: return appendInteger(out, value.i32, true, spec);
    case int64: return appendInteger(out, value.i64, false, spec);
    case float32: return appendFloating(out, static_cast<double>(value.f32), spec);
    case float64: return appendFloating(out, value.f64, spec);
    case cText:
        if (spec.conversion == 'p')
            return appendPrintf(out, makePrintfSpec(spec, "-", false, "", 'p'), static_cast<const void*>(value.text));
        return appendAsText(out, value.text != nullptr ? value.text : "(null)", spec);
    case pointer: return appendPrintf(out, makePrintfSpec(spec, "-", false, "", 'p'), value.pointer);
    case tabs:
        if (value.i32 > 0)
        {
            // Flags and precision do not apply to tabs; a width pads the first one.
            ConversionSpec widthOnly;
            widthOnly.width = spec.width;
            appendPadded(out, "\t", 1, widthOnly);
            out.append(static_cast<size_t>(value.i32 - 1), '\t');
        }
        return;
    case string:
    {
        // Width and adjustment apply, the precision does not.
        const char* utf8 = text.toRawUTF8();
        return appendPadded(out, utf8, std::strlen(utf8), spec);
    }
    }
}

LogMessage::~LogMessage()
{
    for (auto* list : owner)
        if (list != nullptr)
            list->remove(this);
}

void LogMessage::setArgumentCount(std::int32_t n) noexcept
{
    count = n;
    for (int i = std::max(0, n); i < maxArguments; ++i)
        arguments[i].reset();
}

void LogMessage::clearArguments()
{
    for (auto& a : arguments)
        a.clearString();
}

juce::String LogMessage::getText() const
{
    if (static_cast<std::uint32_t>(count) > static_cast<std::uint32_t>(maxArguments))
        return {};

    std::string out;
    const char* f = format != nullptr ? format : "";
    for (int index = 0; index < count; ++index)
    {
        f = copyLiteral(out, f);
        if (*f == '\0')
        {
            // More arguments than conversions: the rest are appended in their plain form.
            arguments[index].appendFormatted(out, f, f);
            continue;
        }
        int asterisks = 0;
        const char* specEnd = scanSpec(f, asterisks);
        index += asterisks;
        if (index >= count)
            return juce::String::fromUTF8(out.data(), static_cast<int>(out.size()));
        arguments[index].appendFormatted(out, f, specEnd);
        f = specEnd;
    }
    // A conversion left without an argument ends the text there.
    copyLiteral(out, f);
    return juce::String::fromUTF8(out.data(), static_cast<int>(out.size()));
}

void LogMessage::write() const { writeLogLine(getText(), thread, time); }

void LogMessageList::lock() noexcept
{
    while (spin.exchange(1, std::memory_order_acquire) == 1)
        sched_yield();
}

void LogMessageList::unlock() noexcept { spin.store(0, std::memory_order_release); }

void LogMessageList::unlinkLocked(LogMessage* record) noexcept
{
    auto* before = record->previous[kind];
    auto* after = record->next[kind];
    (before != nullptr ? before->next[kind] : head) = after;
    (after != nullptr ? after->previous[kind] : tail) = before;
    record->owner[kind] = nullptr;
    record->previous[kind] = nullptr;
    record->next[kind] = nullptr;
    count.fetch_sub(1, std::memory_order_acq_rel);
}

void LogMessageList::append(LogMessage* record)
{
    if (auto* holder = record->owner[kind])
        holder->remove(record);
    lock();
    record->owner[kind] = this;
    record->previous[kind] = tail;
    record->next[kind] = nullptr;
    (tail != nullptr ? tail->next[kind] : head) = record;
    tail = record;
    count.fetch_add(1, std::memory_order_acq_rel);
    unlock();
}

void LogMessageList::pushFront(LogMessage* record)
{
    if (auto* holder = record->owner[kind])
        holder->remove(record);
    lock();
    record->owner[kind] = this;
    record->previous[kind] = nullptr;
    record->next[kind] = head;
    (head != nullptr ? head->previous[kind] : tail) = record;
    head = record;
    count.fetch_add(1, std::memory_order_acq_rel);
    unlock();
}

bool LogMessageList::remove(LogMessage* record)
{
    lock();
    const bool held = record->owner[kind] == this;
    if (held)
        unlinkLocked(record);
    unlock();
    return held;
}

LogMessage* LogMessageList::popFront()
{
    lock();
    auto* record = head;
    if (record != nullptr)
        unlinkLocked(record);
    unlock();
    return record;
}
} // namespace Orvane
