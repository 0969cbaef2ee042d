#pragma once

#include <juce_core/juce_core.h>

namespace qwcore::Api
{
// What a store request signs in with: an e-mail address and password, or a login token.
struct Credentials
{
    juce::String emailAddress;
    juce::String password;
    juce::String loginToken;

    static Credentials fromEmailAndPassword(const juce::String& email, const juce::String& password)
    {
        return { email, password, {} };
    }
    static Credentials fromToken(const juce::String& token) { return { {}, {}, token }; }

    juce::String getLoginToken() const { return loginToken; }
};
} // namespace qwcore::Api
