// Apart from the test sources: Xlib's macros (None, Bool, Status) collide with GoogleTest's names.
#include "orvane/instrument/tests/support/OpenGLTestWindow.h"
#include "orvane/instrument/tests/support/XScreenshot.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Orvane::Testing
{
namespace
{
// Counts the zero bits below a channel mask, so that a masked pixel value can be moved down to
// start at bit 0: a mask of 0xff00 gives 8. A zero mask is tested first, because the loop would
// never end on it; it gives 0.
int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

// Opens a display connection of its own and asks for a visual without creating a context or a
// window. Once the connection is open, each outcome reaches the single close at the end.
juce::String whyOpenGLIsUnavailable()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return "no X display";
    juce::String reason;
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase))
        reason = "the X display offers no GLX";
    else
    {
        // GLX_RGBA and GLX_DOUBLEBUFFER are flags that stand alone, the sizes are key and minimum
        // in pairs, and None ends the list.
        int attributes[] = { GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None };
        if (auto* visual = glXChooseVisual(display, DefaultScreen(display), attributes))
            XFree(visual);
        else
            reason = "GLX has no double-buffered RGB visual";
    }
    XCloseDisplay(display);
    return reason;
}

std::optional<XScreenshot> XScreenshot::take(juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return std::nullopt;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    // XGetImage fails with an X error when the rectangle leaves the root window, so the area is
    // clipped first. One that lies wholly outside is not asked for at all and gives an empty
    // result.
    const auto clipped = area.getIntersection({ 0, 0, attributes.width, attributes.height });
    XImage* grabbed = clipped.isEmpty() ? nullptr
                                        : XGetImage(display, root, clipped.getX(), clipped.getY(),
                                                    static_cast<unsigned>(clipped.getWidth()),
                                                    static_cast<unsigned>(clipped.getHeight()), AllPlanes, ZPixmap);
    std::optional<XScreenshot> shot;
    if (grabbed != nullptr)
    {
        shot.emplace();
        shot->origin = clipped.getPosition();
        shot->image = juce::Image(juce::Image::RGB, grabbed->width, grabbed->height, false);
        const int redShift = shiftOf(grabbed->red_mask);
        const int greenShift = shiftOf(grabbed->green_mask);
        const int blueShift = shiftOf(grabbed->blue_mask);
        for (int y = 0; y < grabbed->height; ++y)
            for (int x = 0; x < grabbed->width; ++x)
            {
                // Both images count from the clipped corner, which origin records for at(). The
                // three-channel colour is opaque, and XScreenshot::close compares alpha exactly.
                const auto pixel = XGetPixel(grabbed, x, y);
                shot->image.setPixelAt(
                    x, y,
                    juce::Colour(static_cast<juce::uint8>((pixel & grabbed->red_mask) >> redShift),
                                 static_cast<juce::uint8>((pixel & grabbed->green_mask) >> greenShift),
                                 static_cast<juce::uint8>((pixel & grabbed->blue_mask) >> blueShift)));
            }
        // Frees the pixel data together with the XImage; the colours were copied above.
        XDestroyImage(grabbed);
    }
    XCloseDisplay(display);
    return shot;
}
} // namespace Orvane::Testing
