/*
 * Builds answers and events and writes them as JSON for the channel or, for answers, as plain text
 * for the log. withData and withUuid change a copy, so calls can be chained and the original stays
 * as it was, while setData changes the object itself. Both toJson methods nest their data through
 * the same helper and use the same writer.
 */
#include "e2e/Response.h"

namespace quillfen::e2e
{
namespace
{
juce::var dataObject(const MessageData& data)
{
    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [key, value] : data)
        object->setProperty(key, value);
    // The returned var takes over the object and frees it when the last reference goes. Until this
    // point the unique_ptr would free it if setting a property threw.
    return object.release();
}

// Messages go out as multi-line JSON, numbers with at most 15 decimal places.
juce::String writeJson(const juce::var& message) { return juce::JSON::toString(message, false, 15); }
} // namespace

Response Response::failure(const juce::String& message) { return Response(juce::Result::fail(message)); }

Response Response::withData(const juce::String& key, const juce::var& value) const
{
    auto copy = *this;
    copy.setData(key, value);
    return copy;
}

// A key that is already present has its value replaced, so the last one set is sent.
void Response::setData(const juce::String& key, const juce::var& value) { data[key] = value; }

Response Response::withUuid(const juce::Uuid& newUuid) const
{
    auto copy = *this;
    copy.uuid = newUuid;
    return copy;
}

juce::String Response::toJson() const
{
    auto* object = new juce::DynamicObject();
    // From here the var owns the object by reference count; the plain pointer is good for adding
    // properties as long as the var lives.
    const juce::var message(object);
    object->setProperty("type", "response");
    object->setProperty("uuid", uuid.toDashedString());
    object->setProperty("success", result.wasOk());
    if (result.failed())
        object->setProperty("error", result.getErrorMessage());
    if (!data.empty())
        object->setProperty("data", dataObject(data));
    return writeJson(message);
}

juce::String Response::toString() const
{
    juce::String text = "Success: " + juce::String(result.wasOk() ? "true" : "false") + "\r\n";
    if (result.failed())
        text << "Error: " << result.getErrorMessage();
    for (const auto& [key, value] : data)
        text << key << ": " << value.toString() << "\r\n";
    return text;
}

Event Event::withData(const juce::String& key, const juce::var& value) const
{
    auto copy = *this;
    copy.setData(key, value);
    return copy;
}

void Event::setData(const juce::String& key, const juce::var& value) { data[key] = value; }

juce::String Event::toJson() const
{
    // Owned by the var on the next line, as in Response::toJson. An event answers no command, so
    // it carries a name in place of a uuid.
    auto* object = new juce::DynamicObject();
    const juce::var message(object);
    object->setProperty("type", "event");
    object->setProperty("name", name);
    if (!data.empty())
        object->setProperty("data", dataObject(data));
    return writeJson(message);
}
} // namespace quillfen::e2e
