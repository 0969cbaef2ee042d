/*
 * Ties a screen controller to the shared context: views come from its SVG manager, texts from its
 * string table, and click handlers are registered by control URL through the Controller base. A
 * shared flag, true from construction until the destructor clears it, tells late callbacks whether
 * the controller still exists.
 */
#include "app/shell/QWViewControllerBase.h"

#include "app/shell/QuarrowContext.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

QWViewControllerBase::QWViewControllerBase(QuarrowContext& contextToUse)
    : Controller(*contextToUse.svgManager),
      context(contextToUse),
      alive(std::make_shared<AliveFlag>(true))
{}

QWViewControllerBase::~QWViewControllerBase()
{
    // Assistive technology forgets the screen's elements.
    if (auto* view = getView())
        if (auto* handler = view->getAccessibilityHandler())
            handler->notifyAccessibilityEvent(juce::AccessibilityEvent::structureChanged);
    // Cleared before it is released: a job that has already locked the flag keeps it in memory
    // past the reset, and must then read false.
    alive->store(false);
    alive.reset();
}

void QWViewControllerBase::setView(const juce::String& viewName)
{
    installView(context.svgManager->createComponentForGenre(viewName, nullptr));
}

void QWViewControllerBase::libraryStatusChanged(std::uint64_t, const qwcore::LibraryDownloaderStatus&) {}

juce::String QWViewControllerBase::getString(const juce::String& key) const { return context.strings.getString(key); }

juce::String QWViewControllerBase::getString(const juce::String& key, const juce::StringArray& arguments) const
{
    return context.strings.getString(key, arguments, arguments.size());
}

int QWViewControllerBase::getIndexFromPath(const juce::String& path)
{
    const auto slash = path.lastIndexOfChar('/');
    if (slash < 0)
        return -1;
    // For example "rows/12" gives 12 and "rows/" gives 0.
    return path.substring(slash + 1).getIntValue();
}

void QWViewControllerBase::setupVersionLabel()
{
    auto* label = findControl<Orvane::SVGLabel>("versionLabel");
    if (label == nullptr)
        return;
    label->setProperty("value", context.versionText);
    // "3.4.17" becomes "3 point 4 point 17", while the visible value keeps its dots.
    label->setTitle(context.versionText.replace(".", " point "));
}

void QWViewControllerBase::handleClickOf(juce::Component* button, std::function<void()> handler)
{
    if (button != nullptr)
        handleButtonClick(Orvane::SVGClass::getURL(*button), false, std::move(handler));
}

void QWViewControllerBase::handleOptionalClickOf(juce::Component* button, std::function<void()> handler)
{
    // Read before the move below, which may leave the handler empty and would hide a button that
    // has one.
    const bool callable = static_cast<bool>(handler);
    handleClickOf(button, std::move(handler));
    if (auto* control = dynamic_cast<Orvane::SVGClass*>(button))
        control->setProperty("visible", callable);
}

bool QWViewControllerBase::isAlive(const std::weak_ptr<AliveFlag>& flag)
{
    // Null once the controller has released the flag and no job holds it.
    const auto locked = flag.lock();
    return locked != nullptr && locked->load();
}
