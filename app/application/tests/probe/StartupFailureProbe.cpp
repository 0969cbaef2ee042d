// The application object with a start-up that throws "boom", for the end-to-end run of the failure path.
#include "app/application/VAApplication.h"

#include <stdexcept>

namespace
{
class FailingApplication : public VAApplication
{
protected:
    void start(const juce::String&) override { throw std::runtime_error("boom"); }
};

juce::JUCEApplicationBase* createApplication() { return new FailingApplication(); }
} // namespace

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
