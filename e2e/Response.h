#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace quillfen::e2e
{
// Entries of an answer or an event, in key order.
using MessageData = std::map<juce::String, juce::var>;

// One answer to a command: the command's uuid (copied in when it is sent), a result and optional data.
struct Response
{
    Response() = default;
    explicit Response(const juce::Result& resultToUse) : result(resultToUse) {}

    static Response failure(const juce::String& message);

    Response withData(const juce::String& key, const juce::var& value) const;
    void setData(const juce::String& key, const juce::var& value);
    Response withUuid(const juce::Uuid& newUuid) const;

    // {"type": "response", "uuid", "success", "error" (failures only), "data" (only when there is some)}.
    juce::String toJson() const;
    // For the log.
    juce::String toString() const;

    juce::Uuid uuid = juce::Uuid::null();
    juce::Result result = juce::Result::ok();
    MessageData data;
};

// A message the application sends on its own.
struct Event
{
    explicit Event(const juce::String& eventName) : name(eventName) {}

    Event withData(const juce::String& key, const juce::var& value) const;
    void setData(const juce::String& key, const juce::var& value);

    // {"type": "event", "name", "data" (only when there is some)}.
    juce::String toJson() const;

    juce::String name;
    MessageData data;
};
} // namespace quillfen::e2e
