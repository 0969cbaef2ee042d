#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace Orvane
{
// A tab count for a log argument: writes that many tab characters.
struct LogTabs
{
    std::int32_t count = 0;
};

// One typed argument of a queued log message. Kept by value so that filling a message allocates nothing
// (a String argument only shares the String's text).
class LogArgument
{
public:
    enum Kind : std::int32_t
    {
        none = 0,
        int32 = 1,
        int64 = 2,
        float32 = 3,
        float64 = 4,
        cText = 5,
        pointer = 6,
        tabs = 7,
        string = 8,
    };

    void setInt(std::int32_t v) noexcept
    {
        value.i32 = v;
        kind = int32;
    }
    void setInt64(std::int64_t v) noexcept
    {
        value.i64 = v;
        kind = int64;
    }
    void setFloat(float v) noexcept
    {
        value.f32 = v;
        kind = float32;
    }
    void setDouble(double v) noexcept
    {
        value.f64 = v;
        kind = float64;
    }
    // The text is not copied: it must outlive the message.
    void setText(const char* v) noexcept
    {
        value.text = v;
        kind = cText;
    }
    void setPointer(const void* v) noexcept
    {
        value.pointer = v;
        kind = pointer;
    }
    void setTabs(std::int32_t count) noexcept
    {
        value.i32 = count;
        kind = tabs;
    }
    void setString(const juce::String& v)
    {
        text = v;
        kind = string;
    }

    void reset() noexcept { kind = none; }
    // Releases the String's text; the kind stays.
    void clearString() { text = juce::String(); }

    Kind getKind() const noexcept { return kind; }

    // Appends the argument formatted under one printf conversion directive (the text from the percent
    // sign up to and including the conversion character; empty: the argument's plain form).
    void appendFormatted(std::string& out, const char* specBegin, const char* specEnd) const;

private:
    union
    {
        std::int32_t i32;
        std::int64_t i64;
        float f32;
        double f64;
        const char* text;
        const void* pointer;
    } value{};
    Kind kind = none;
    juce::String text;
};

class LogMessageList;

// One queued log message: the producer's thread and time, a printf-style format held by pointer and up to
// 16 typed arguments. Records are made once and reused, so the payload operations reset instead of destroy.
// Ahead of the payload stand the hooks by which the lock-free logger keeps the record in its lists.
class alignas(16) LogMessage
{
public:
    static constexpr int maxArguments = 16;

    LogMessage() = default;
    ~LogMessage();
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    // Stores n and resets the kinds of the arguments from n on.
    void setArgumentCount(std::int32_t n) noexcept;
    std::int32_t getArgumentCount() const noexcept { return count; }
    // Empties the String of every argument.
    void clearArguments();

    // Fills the arguments from native values (int, 64-bit integers, float, double, C texts, juce::String,
    // pointers, LogTabs) and sets the count.
    template <typename... Args>
    void setArguments(const Args&... args)
    {
        static_assert(sizeof...(Args) <= maxArguments, "a log message takes at most 16 arguments");
        [[maybe_unused]] int index = 0;
        (setArgument(arguments[index++], args), ...);
        setArgumentCount(static_cast<std::int32_t>(sizeof...(Args)));
    }

    // The format text with the first count arguments; empty for a count outside 0..16.
    juce::String getText() const;
    // Writes the text as one log line with the record's own thread and time.
    void write() const;

    juce::Thread::ThreadID thread = nullptr;
    juce::int64 time = 0;
    const char* format = "";
    LogArgument arguments[maxArguments];

private:
    friend class LogMessageList;

    static void setArgument(LogArgument& a, const juce::String& v) { a.setString(v); }
    static void setArgument(LogArgument& a, LogTabs v) { a.setTabs(v.count); }
    static void setArgument(LogArgument& a, float v) { a.setFloat(v); }
    static void setArgument(LogArgument& a, double v) { a.setDouble(v); }
    template <typename T>
    static void setArgument(LogArgument& a, const T& v)
    {
        using Decayed = std::decay_t<T>;
        if constexpr (std::is_same_v<Decayed, char*> || std::is_same_v<Decayed, const char*>)
            a.setText(v);
        else if constexpr (std::is_pointer_v<T>)
            a.setPointer(static_cast<const void*>(v));
        else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4 && (std::is_signed_v<T> || sizeof(T) < 4))
            a.setInt(static_cast<std::int32_t>(v));
        else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
            a.setInt64(static_cast<std::int64_t>(v));
        else
            static_assert(std::is_pointer_v<T>, "no log argument kind for this type");
    }

    // List hooks, one per list kind (all records, free, pending).
    LogMessageList* owner[3]{};
    LogMessage* previous[3]{};
    LogMessage* next[3]{};

    std::int32_t count = 0;
};

// A doubly linked list of log records guarded by a one-byte spin lock that yields the processor while
// contended. A record is in at most one list of each kind.
class LogMessageList
{
public:
    enum Kind
    {
        allRecords = 0,
        freeRecords = 1,
        pendingRecords = 2,
    };

    explicit LogMessageList(Kind kind) : kind(kind) {}
    LogMessageList(const LogMessageList&) = delete;
    LogMessageList& operator=(const LogMessageList&) = delete;

    // Appending and pushing first take the record out of the list of this kind that holds it.
    void append(LogMessage* record);
    void pushFront(LogMessage* record);
    // Returns whether the record was in this list.
    bool remove(LogMessage* record);
    // Unlinks and returns the first record, or null.
    LogMessage* popFront();

    LogMessage* getHead() const noexcept { return head; }
    LogMessage* getTail() const noexcept { return tail; }
    LogMessage* getNext(const LogMessage* record) const noexcept { return record->next[kind]; }
    bool contains(const LogMessage* record) const noexcept { return record->owner[kind] == this; }
    // May be read without the lock.
    std::int32_t size() const noexcept { return count.load(std::memory_order_acquire); }

private:
    void lock() noexcept;
    void unlock() noexcept;
    void unlinkLocked(LogMessage* record) noexcept;

    const Kind kind;
    LogMessage* head = nullptr;
    LogMessage* tail = nullptr;
    std::atomic<std::uint8_t> spin{ 0 };
    std::atomic<std::int32_t> count{ 0 };
};
} // namespace Orvane
