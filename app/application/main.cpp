#include "app/application/VAApplication.h"

#include <csignal>

namespace
{
juce::JUCEApplicationBase* createApplication() { return new VAApplication(); }
} // namespace

int main(int argc, char* argv[])
{
    // The application writes to sockets (helper, store, instance hand-over): a closed peer is an error there,
    // not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
