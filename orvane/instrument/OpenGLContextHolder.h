#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Orvane
{
// One OpenGL context per top-level component, shared by every OpenGL-drawn control below it. The first frame
// of every new native context runs a pixel test; when OpenGL does not draw correctly, or the process-wide
// switch turns OpenGL off, the holder detaches itself and its users fall back to plain painting.
//
// A holder never destroys itself inside one of its own callbacks: once detached it is parked in
// OpenGLContextDeleter and released at the next lookup on the message thread, or at shutdown.
// Created only through std::make_shared (getOrCreateFor) and handled by std::shared_ptr.
class OpenGLContextHolder : private juce::ComponentListener,
                            private juce::OpenGLRenderer,
                            public std::enable_shared_from_this<OpenGLContextHolder>
{
public:
    // Told on the OpenGL thread (with the context current) while the context closes: the moment to delete
    // textures and other objects of the context. A listener must not add or remove listeners from here.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void openGLContextClosing() = 0;
    };

    // Replaces the verdict of the pixel test: receives the colour read back and returns whether rendering
    // works. An empty function restores the plain comparison. For tests on drivers that draw correctly.
    using PixelTestSeam = std::function<bool(juce::Colour readBack)>;

    explicit OpenGLContextHolder(juce::Component* target);
    ~OpenGLContextHolder() override;

    OpenGLContextHolder(const OpenGLContextHolder&) = delete;
    OpenGLContextHolder& operator=(const OpenGLContextHolder&) = delete;

    // Process-wide operations; message thread only.

    // The holder of the component or of its nearest ancestor that has one; empty when none or c is null.
    // Releases every parked holder first.
    static std::shared_ptr<OpenGLContextHolder> findFor(juce::Component* c);
    // findFor(c), or a new holder attached to c while OpenGL is enabled; otherwise empty.
    static std::shared_ptr<OpenGLContextHolder> getOrCreateFor(juce::Component* c);
    static bool isOpenGLEnabled();
    // Turning OpenGL off detaches every existing holder on the next message-loop turns.
    static void setOpenGLEnabled(bool on);
    // Detaches every holder at once and releases the parked ones.
    static void detachAll();

    static void setPixelTestSeam(PixelTestSeam seam);

    // The pixel test passed and the context is attached.
    bool isActive() const;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Detaches on the message thread at a later turn of the loop (safe from any callback).
    void asyncDetach();
    void detach();

    // Detaches the context when c is the target, and parks this holder.
    void componentBeingDeleted(juce::Component& c) override;

    juce::OpenGLContext context;
    // The component the context is attached to; null once detached.
    juce::Component* targetComponent;

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // Posts componentBeingDeleted for the then current target; nothing when this holder has gone by then.
    void postDetach();
    static bool runPixelTest();

    bool contextJustCreated = false;
    std::atomic<bool> renderingWorks{ true };

public:
    // Guards listeners; taken before a listener's own lock, never after it.
    std::mutex listenerLock;
    juce::ListenerList<Listener, juce::Array<Listener*>> listeners;
};

// Keeps detached holders alive until the message thread releases them (at the next lookup) or until the
// framework shuts down.
class OpenGLContextDeleter : public juce::DeletedAtShutdown
{
public:
    OpenGLContextDeleter() = default;
    ~OpenGLContextDeleter() override;

    juce::Array<std::shared_ptr<OpenGLContextHolder>> parkedHolders;

    JUCE_DECLARE_SINGLETON(OpenGLContextDeleter, false)
};
} // namespace Orvane
