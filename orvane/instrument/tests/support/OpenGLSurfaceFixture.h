#pragma once

#include "orvane/instrument/OpenGLSurface.h"
#include "orvane/instrument/tests/support/OpenGLTestWindow.h"
#include "orvane/instrument/tests/support/XScreenshot.h"
#include "orvane/svg/SVGManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace Orvane::Testing
{
inline std::shared_ptr<juce::XmlElement> document(const juce::String& text)
{
    return std::shared_ptr<juce::XmlElement>(juce::parseXML(text).release());
}

// A window on a display with GLX (skipped without), the manager surfaces are built with, and the clean-up
// that leaves no holder, switch or pixel-test seam behind for the next test.
class OpenGLSurfaceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto reason = whyOpenGLIsUnavailable(); reason.isNotEmpty())
            GTEST_SKIP() << "OpenGL tests need GLX: " << reason;
        window = std::make_unique<OpenGLTestWindow>();
        // Counts the new native contexts (each runs the pixel test once) and keeps the plain verdict.
        OpenGLContextHolder::setPixelTestSeam([this](juce::Colour readBack) {
            lastPixelTestColour = readBack.getARGB();
            ++pixelTests;
            return readBack.getARGB() == 0xffcc9966;
        });
    }

    // Waits until a context has drawn its first frame (a holder's pixel test has run).
    bool waitForFirstFrame(juce::Component& toRepaint)
    {
        return waitUntil([&] {
            toRepaint.repaint();
            return pixelTests.load() > 0;
        });
    }

    void TearDown() override
    {
        surfaces.clear();
        OpenGLContextHolder::detachAll();
        OpenGLContextHolder::setOpenGLEnabled(true);
        OpenGLContextHolder::setPixelTestSeam({});
        window.reset();
        runMessageLoopFor(20);
    }

    // A surface built from the template text, placed in the parent (the window by default) and shown.
    OpenGLSurface& addSurface(const juce::String& templateText, juce::Rectangle<int> bounds = { 40, 30, 100, 60 },
                              juce::Component* parent = nullptr)
    {
        auto& surface =
            *surfaces.emplace_back(std::make_unique<OpenGLSurface>(manager, document(templateText), nullptr));
        surface.setBounds(bounds);
        (parent != nullptr ? parent : window.get())->addAndMakeVisible(surface);
        return surface;
    }

    // Repaints the surface until the screen shows the colour all over its area (less a border of 2 pixels
    // against edge blending).
    bool waitForScreen(juce::Component& component, juce::Colour colour, int limitMilliseconds = 10000)
    {
        return waitUntil(
            [&] {
                component.repaint();
                const auto area = component.getScreenBounds().reduced(2);
                const auto shot = XScreenshot::take(area);
                return shot.has_value() && shot->areaIs(area, colour);
            },
            limitMilliseconds);
    }

    // Waits until the surface holds a holder whose context has drawn a frame with the pixel test passed.
    bool waitForActiveHolder(OpenGLSurface& surface)
    {
        return waitUntil([&] {
            surface.repaint();
            return surface.holder != nullptr && pixelTests.load() > 0 && surface.holder->isActive();
        });
    }

    std::atomic<int> pixelTests{ 0 };
    std::atomic<juce::uint32> lastPixelTestColour{ 0 };
    SVGManager manager;
    std::unique_ptr<OpenGLTestWindow> window;
    std::vector<std::unique_ptr<OpenGLSurface>> surfaces;
};

// Shader bodies the tests use.
inline const char* const redShader = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }";
inline const char* const greenShader = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }";

inline juce::String surfaceTemplate(const juce::String& shader, const juce::String& shaderAttributes = {},
                                    const juce::String& more = {})
{
    return "<svg><shader " + shaderAttributes + "><![CDATA[" + shader + "]]></shader>" + more + "</svg>";
}
} // namespace Orvane::Testing
