/*
 * Attaches OpenGL contexts to components and keeps their holders in a table, where a component
 * shares the holder of its nearest ancestor that has one. The first frame after a context is
 * created draws a test image and reads a pixel back; if that fails, a later frame posts a detach
 * to the message thread. Detaching moves the holder from the table to a parked list, which the
 * next lookup or detachAll empties.
 */
#include "orvane/instrument/OpenGLContextHolder.h"

namespace Orvane
{
namespace
{
using HolderTable = juce::HashMap<juce::Component*, std::shared_ptr<OpenGLContextHolder>>;

// Message thread only, like the holders it keeps.
HolderTable& holderTable()
{
    static HolderTable table;
    return table;
}

// Read by the surfaces' OpenGL-thread painting as well.
std::atomic<bool> openGLEnabled{ true };

constexpr juce::uint32 pixelTestColour = 0xffcc9966;

// The seam is set by one thread and read during rendering on the OpenGL thread, so both sides take
// this lock.
std::mutex& pixelTestSeamLock()
{
    static std::mutex lock;
    return lock;
}

OpenGLContextHolder::PixelTestSeam& pixelTestSeam()
{
    static OpenGLContextHolder::PixelTestSeam seam;
    return seam;
}

void releaseParkedHolders()
{
    if (auto* deleter = OpenGLContextDeleter::getInstanceWithoutCreating())
        deleter->parkedHolders.clear();
}
} // namespace

JUCE_IMPLEMENT_SINGLETON(OpenGLContextDeleter)

OpenGLContextDeleter::~OpenGLContextDeleter()
{
    clearSingletonInstance();
    parkedHolders.clear();
}

OpenGLContextHolder::OpenGLContextHolder(juce::Component* target) : targetComponent(target)
{
    // The renderer and the painting mode have to be set before attachTo, which starts the context.
    context.setRenderer(this);
    context.setComponentPaintingEnabled(true);
    // Frames only on request: the surfaces' timers ask for them.
    context.setContinuousRepainting(false);
    context.attachTo(*target);
    target->addComponentListener(this);
}

OpenGLContextHolder::~OpenGLContextHolder()
{
    // After detach the target is null and the context already closed, so nothing is left to undo.
    if (targetComponent != nullptr)
    {
        targetComponent->removeComponentListener(this);
        // Closing the context calls back into this object; do it while every member is still there.
        context.detach();
        context.setRenderer(nullptr);
    }
}

std::shared_ptr<OpenGLContextHolder> OpenGLContextHolder::findFor(juce::Component* c)
{
    releaseParkedHolders();
    auto& table = holderTable();
    // The walk starts at the component itself, so its own holder comes before that of a parent.
    for (auto* component = c; component != nullptr; component = component->getParentComponent())
        if (table.contains(component))
            return table[component];
    return {};
}

std::shared_ptr<OpenGLContextHolder> OpenGLContextHolder::getOrCreateFor(juce::Component* c)
{
    if (auto found = findFor(c))
        return found;
    // Switching OpenGL off stops new holders only; one that is still in the table is returned
    // above.
    if (c == nullptr || !openGLEnabled.load())
        return {};
    // The holder must be owned by a shared pointer, because postDetach relies on weak_from_this.
    auto holder = std::make_shared<OpenGLContextHolder>(c);
    holderTable().set(c, holder);
    return holder;
}

bool OpenGLContextHolder::isOpenGLEnabled() { return openGLEnabled.load(); }

void OpenGLContextHolder::setOpenGLEnabled(bool on)
{
    openGLEnabled.store(on);
    if (on)
        return;
    for (HolderTable::Iterator it(holderTable()); it.next();)
    {
        const auto holder = it.getValue();
        holder->asyncDetach();
    }
}

void OpenGLContextHolder::detachAll()
{
    // Each detach removes its own entry: walk a copy.
    juce::Array<std::shared_ptr<OpenGLContextHolder>> holders;
    for (HolderTable::Iterator it(holderTable()); it.next();)
        holders.add(it.getValue());
    for (const auto& holder : holders)
    {
        if (auto* target = holder->targetComponent)
        {
            target->removeComponentListener(holder.get());
            holder->componentBeingDeleted(*target);
        }
    }
    // These copies go before the parked list is emptied, so that the holders can be destroyed
    // there unless someone else still shares them.
    holders.clear();
    releaseParkedHolders();
}

void OpenGLContextHolder::setPixelTestSeam(PixelTestSeam seam)
{
    const std::lock_guard lock(pixelTestSeamLock());
    pixelTestSeam() = std::move(seam);
}

bool OpenGLContextHolder::isActive() const { return renderingWorks.load() && context.isAttached(); }

void OpenGLContextHolder::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    const std::lock_guard lock(listenerLock);
    listeners.add(listener);
}

void OpenGLContextHolder::removeListener(Listener* listener)
{
    // openGLContextClosing holds the same lock, so a removal from another thread waits until its
    // round of calls has ended.
    const std::lock_guard lock(listenerLock);
    listeners.remove(listener);
}

void OpenGLContextHolder::asyncDetach()
{
    if (targetComponent != nullptr)
        targetComponent->removeComponentListener(this);
    postDetach();
}

void OpenGLContextHolder::postDetach()
{
    // Rendering runs on the OpenGL thread, but the detach belongs on the message thread. The weak
    // pointer lets the message do nothing if the holder is gone by then.
    juce::MessageManager::callAsync([weak = weak_from_this()] {
        const auto holder = weak.lock();
        if (holder == nullptr)
            return;
        if (auto* target = holder->targetComponent)
        {
            target->removeComponentListener(holder.get());
            holder->componentBeingDeleted(*target);
        }
    });
}

void OpenGLContextHolder::detach()
{
    context.detach();
    context.setRenderer(nullptr);
    targetComponent = nullptr;
}

void OpenGLContextHolder::componentBeingDeleted(juce::Component& c)
{
    // Clearing the target in detach makes a second call for the same component stop here.
    if (&c != targetComponent)
        return;
    detach();

    auto& table = holderTable();
    if (table.contains(&c))
    {
        // Parked, not destroyed: this may run inside one of the holder's own callbacks.
        OpenGLContextDeleter::getInstance()->parkedHolders.add(table[&c]);
        // The parked list already shares the holder, so removing the entry does not destroy it.
        table.remove(&c);
    }
}

void OpenGLContextHolder::newOpenGLContextCreated() { contextJustCreated = true; }

void OpenGLContextHolder::renderOpenGL()
{
    if (contextJustCreated)
    {
        // The test needs an active context, so it waits for the first frame instead of running at
        // attachment.
        renderingWorks.exchange(runPixelTest());
        contextJustCreated = false;
        return;
    }
    if (renderingWorks.load())
        return;
    // OpenGL does not draw correctly: leave the window to plain painting.
    postDetach();
}

void OpenGLContextHolder::openGLContextClosing()
{
    const std::lock_guard lock(listenerLock);
    // In the order added (the framework's own call walks the list backwards).
    const auto& added = listeners.getListeners();
    for (int i = 0; i < added.size(); ++i)
        added.getUnchecked(i)->openGLContextClosing();
}

bool OpenGLContextHolder::runPixelTest()
{
    juce::Image image(juce::Image::ARGB, 64, 64, true, juce::OpenGLImageType());
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(pixelTestColour));
    }
    // Reading from the middle keeps clear of the image's edges.
    const auto readBack = image.getPixelAt(32, 32);

    const std::lock_guard lock(pixelTestSeamLock());
    // An installed seam receives the pixel really read and decides in place of the comparison.
    if (pixelTestSeam())
        return pixelTestSeam()(readBack);
    // The test colour is opaque, so premultiplied alpha cannot change it and an exact match can be
    // asked for.
    return readBack.getARGB() == pixelTestColour;
}
} // namespace Orvane
