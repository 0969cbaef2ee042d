/*
 * Checks a surface that draws a shader from an SVG template, from its clock up to pixels on the
 * screen. The clock and document tests construct the surface on a local manager and read its
 * members without any OpenGL context. The tests on the fixture add it to a window, where drawing
 * runs on another thread, so they wait for a colour to appear before they look at the results.
 * While a surface lives, its uniform entries are touched there under stateLock, and the lock is
 * released before each wait because the drawing side needs it too.
 */
#include "orvane/instrument/OpenGLSurface.h"
#include "orvane/instrument/tests/support/OpenGLSurfaceFixture.h"
#include "orvane/svg/tests/support/ControlView.h"

#include <gtest/gtest.h>

namespace Orvane::Testing
{
namespace
{
using SurfaceTest = OpenGLSurfaceFixture;

// ---- Clock (no OpenGL needed: the timer and its values live on the message thread)

struct ClockCase
{
    // The requested rate, which may be above the 60 Hz limit, zero or negative.
    int fps;
    int timerHz; // 0: no timer
    // Expected seconds per tick. It follows the limited rate, not the requested one.
    float interval;
};

class SurfaceClockTest : public ::testing::TestWithParam<ClockCase>
{
protected:
    SVGManager manager;
};

// The rate is set through the property after construction, so each case replaces the clock the
// surface started with. A rate above zero must give a running timer and a matching interval;
// otherwise both are off.
TEST_P(SurfaceClockTest, FrameRateSetsTheTimerAndTheClockCountsTicksNotTime)
{
    const auto& param = GetParam();
    OpenGLSurface surface(manager, document("<svg/>"), nullptr);
    surface.setProperty("fps", param.fps);

    EXPECT_EQ(surface.isTimerRunning(), param.timerHz > 0);
    if (param.timerHz > 0)
    {
        // Whole milliseconds: 1000 / 60 gives 16, while frameInterval stays 1/60 s. Seven ticks
        // therefore count as about 0.1167 s although the timer asks for only 112 ms.
        EXPECT_EQ(surface.getTimerInterval(), 1000 / param.timerHz);
    }
    EXPECT_FLOAT_EQ(surface.frameInterval, param.interval);

    // Ticks, not real time, advance the clock: "iTime" is frameCount x frameInterval.
    for (int i = 0; i < 7; ++i)
        surface.timerCallback();
    // Calling the callback by hand counts even where no timer runs. In the cases without a rate
    // the count reaches 7 while the time stays 0, because the interval is 0.
    EXPECT_EQ(surface.frameCount, 7);
    EXPECT_FLOAT_EQ(static_cast<float>(surface.frameCount) * surface.frameInterval, 7.0f * param.interval);
}

// 120 is limited to 60, and 25 passes unchanged with a 40 ms timer. 0 and -5 both mean no timer
// and a zero interval.
INSTANTIATE_TEST_SUITE_P(Rates, SurfaceClockTest,
                         ::testing::Values(ClockCase{ 120, 60, 1.0f / 60.0f }, ClockCase{ 60, 60, 1.0f / 60.0f },
                                           ClockCase{ 25, 25, 1.0f / 25.0f }, ClockCase{ 0, 0, 0.0f },
                                           ClockCase{ -5, 0, 0.0f }));

// A new positive rate changes only the interval, so the frame number runs on. Rate 0 stops the
// timer and starts the count afresh.
TEST(SurfaceClock, ARateChangeKeepsTheCountAndZeroResetsIt)
{
    SVGManager manager;
    OpenGLSurface surface(manager, document("<svg><shader fps=\"30\"/></svg>"), nullptr);
    EXPECT_EQ(surface.getTimerInterval(), 1000 / 30);
    surface.timerCallback();
    surface.timerCallback();

    // With the count kept at 2, the product that gives the time goes from 2/30 s to 2/50 s.
    surface.setProperty("fps", 50);
    EXPECT_EQ(surface.frameCount, 2);
    EXPECT_FLOAT_EQ(surface.frameInterval, 1.0f / 50.0f);

    surface.setProperty("fps", 0);
    EXPECT_EQ(surface.frameCount, 0);
    EXPECT_FLOAT_EQ(surface.frameInterval, 0.0f);
    EXPECT_FALSE(surface.isTimerRunning());
}

// ---- Document elements and textures

TEST(SurfaceDocument, MissingTemplateIsReportedAndLeavesTheSurfaceBlank)
{
    SVGManager manager;
    // Capturing has to start before the surface is built, since the constructor is what reports
    // the missing template.
    LogCapture log;
    OpenGLSurface surface(manager, nullptr, nullptr);
    surface.setBounds(0, 0, 20, 20);

    EXPECT_TRUE(log.contains("Error: svgClassElement is required and must not be nullptr in this case"));
    // Not even a default rate is entered. The qualifier picks the SVGClass member, as
    // juce::Component has a member called properties too.
    EXPECT_FALSE(surface.SVGClass::properties.hasProperty("fps"));
    EXPECT_FALSE(surface.isTimerRunning());
    const auto snapshot = surface.createComponentSnapshot(surface.getLocalBounds());
    // Alpha 0 shows that neither a shader picture nor a fallback was painted.
    EXPECT_EQ(snapshot.getPixelAt(10, 10).getAlpha(), 0);
}

// Four elements give three entries. A path to a file that does not exist keeps its entry with an
// invalid image, while a resource name that cannot be opened gets no entry at all. The tag is
// accepted as "Texture" and as "texture".
TEST(SurfaceDocument, TexturesAreEnteredUnlessTheirResourceDoesNotOpen)
{
    SVGManager manager;
    // An absolute path whose name is not in use, so that opening it must fail.
    const auto missingFile =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("none", ".png");
    OpenGLSurface surface(manager,
                          document("<svg><Texture id=\"b\" image=\"OpenGLSurfaceGreen.png\"/>"
                                   "<texture id=\"a\" image=\"OpenGLSurfaceRed.png\"/>"
                                   "<texture id=\"file\" image=\""
                                   + missingFile.getFullPathName()
                                   + "\"/>"
                                     "<texture id=\"resource\" image=\"NoSuchResource.png\"/></svg>"),
                          nullptr);
    // A reference to the live table, so the size check at the end also sees what the later
    // setProperty call does.
    const auto& table = *surface.uniforms;
    ASSERT_EQ(table.size(), 3u);
    for (const auto* name : { "a", "b" })
    {
        EXPECT_EQ(table.at(name).kind, OpenGLSurface::Uniform::textureKind) << name;
        EXPECT_EQ(table.at(name).image.getWidth(), 8) << name;
        // Still waiting to be uploaded, as no context has drawn this surface.
        EXPECT_TRUE(table.at(name).dirty) << name;
    }
    EXPECT_EQ(table.at("file").kind, OpenGLSurface::Uniform::textureKind);
    EXPECT_FALSE(table.at("file").image.isValid());
    EXPECT_EQ(table.count("resource"), 0u);

    // Objects of any other form are ignored.
    surface.setProperty("texture", "OpenGLSurfaceBlue.png");
    // The value was a plain string, not an object with an id and an image, so nothing was added.
    EXPECT_EQ(table.size(), 3u);
}

TEST(SurfaceDocument, ShaderElementGivesShaderRateAndFallback)
{
    SVGManager manager;
    OpenGLSurface surface(manager, document(surfaceTemplate(redShader, "fps=\"24\" image=\"x.png\"")), nullptr);
    EXPECT_EQ(surface.SVGClass::properties["shader"].toString(), redShader);
    EXPECT_EQ(static_cast<int>(surface.SVGClass::properties["fps"]), 24);
    EXPECT_EQ(surface.SVGClass::properties["image"].toString(), "x.png");
    EXPECT_EQ(surface.shaderSource, redShader);
    // No context has drawn here, so the flag that announces new source is still set.
    EXPECT_TRUE(surface.shaderChanged.load());
}

// ---- Drawing through the shared context

TEST_F(SurfaceTest, ShaderFillsTheSurfaceAreaOnScreen)
{
    auto& surface = addSurface(surfaceTemplate(redShader));
    EXPECT_TRUE(waitForScreen(surface, juce::Colours::red));
    const auto bounds = surface.getScreenBounds();
    // The margin of 10 px makes room for the two strips checked below: one spans 6 to 3 px left of
    // the surface, the other 3 to 6 px under it.
    const auto shot = XScreenshot::take(bounds.expanded(10));
    ASSERT_TRUE(shot.has_value());
    // Only the surface's area: the window around it stays black.
    EXPECT_TRUE(shot->areaIs({ bounds.getX() - 6, bounds.getY(), 3, bounds.getHeight() }, juce::Colours::black));
    EXPECT_TRUE(shot->areaIs({ bounds.getX(), bounds.getBottom() + 3, bounds.getWidth(), 3 }, juce::Colours::black));
}

// The broken source lacks the closing bracket of vec4. The failure must end in the fallback image
// without a line in the log, and must not stop a later source from being compiled.
TEST_F(SurfaceTest, ShaderThatDoesNotCompileShowsTheFallbackAndReportsNothing)
{
    LogCapture log;
    auto& surface =
        addSurface(surfaceTemplate("void main() { gl_FragColor = vec4(1.0 }", "image=\"OpenGLSurfaceGreen.png\""));
    // JUCE's lime is pure green, 0xff00ff00; its Colours::green is a darker shade and would not
    // match.
    EXPECT_TRUE(waitForScreen(surface, juce::Colours::lime));
    EXPECT_EQ(surface.shader, nullptr);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.joinIntoString("\n");

    // A later shader that compiles replaces the fallback.
    surface.setProperty("shader", redShader);
    EXPECT_TRUE(waitForScreen(surface, juce::Colours::red));
}

TEST_F(SurfaceTest, WithoutATimerRepaintRequestsStillRedraw)
{
    auto& surface = addSurface(surfaceTemplate(redShader, "fps=\"0\""));
    ASSERT_TRUE(waitForScreen(surface, juce::Colours::red));
    EXPECT_FALSE(surface.isTimerRunning());

    // With the rate at 0 no tick will ask for a frame, so the change of property itself has to
    // lead to a redraw.
    surface.setProperty("shader", greenShader);
    EXPECT_TRUE(waitForScreen(surface, juce::Colours::lime));
    // Redraws do not advance the clock; the count stays 0 however many frames were drawn.
    EXPECT_EQ(surface.frameCount, 0);
    EXPECT_FLOAT_EQ(surface.frameInterval, 0.0f);
}

// The rate of 120 is limited to 60, so three ticks make iTime 3/60 = 0.05 s. With an interval of
// 1/120 s it would be 0.025 s and the picture would stay blue.
TEST_F(SurfaceTest, ClockValuesReachTheShader)
{
    // Red exactly on the third tick at 1/60 s each; blue otherwise.
    auto& surface =
        addSurface(surfaceTemplate("void main() { bool third = iFrame == 3 && abs(iTime - 3.0 / 60.0) < 0.0001"
                                   " && abs(iTimeDelta - 1.0 / 60.0) < 0.0001;"
                                   " gl_FragColor = third ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0); }",
                                   "fps=\"120\""));
    ASSERT_TRUE(waitForActiveHolder(surface));
    surface.stopTimer(); // ticks by hand from here
    {
        // The drawing thread reads the count as well, hence the lock around the write.
        const std::lock_guard lock(surface.stateLock);
        // Drops the ticks that ran while the test waited, so that three calls by hand give exactly
        // 3.
        surface.frameCount = 0;
    }
    // Seeing blue first proves that the reset count was drawn, so the red below can come only from
    // the new ticks.
    ASSERT_TRUE(waitForScreen(surface, juce::Colours::blue));
    for (int i = 0; i < 3; ++i)
        surface.timerCallback();
    EXPECT_TRUE(waitForScreen(surface, juce::Colours::red));
}

// Units start at 1 and go by name, not by document order: "b" stands first in the template but
// gets 2. A texture added later takes the next free unit even if its name sorts first, so existing
// textures are not renumbered.
TEST_F(SurfaceTest, TexturesGetUnitsInNameOrderAndKeepThem)
{
    const auto textures = juce::String("<texture id=\"b\" image=\"OpenGLSurfaceGreen.png\"/>"
                                       "<texture id=\"a\" image=\"OpenGLSurfaceRed.png\"/>");
    auto& surface = addSurface(surfaceTemplate(
        "uniform sampler2D b; void main() { gl_FragColor = texture2D(b, vec2(0.5, 0.5)); }", {}, textures));
    ASSERT_TRUE(waitForScreen(surface, juce::Colours::lime));
    // Gives the texture unit stored in the entry, or -1 if the table has no such name. It locks
    // for itself, so callers must not hold stateLock.
    const auto unitOf = [&surface](const char* name) {
        const std::lock_guard lock(surface.stateLock);
        const auto found = surface.uniforms->find(name);
        return found == surface.uniforms->end() ? -1 : found->second.intValue;
    };
    EXPECT_EQ(unitOf("a"), 1);
    EXPECT_EQ(unitOf("b"), 2);

    auto* added = new juce::DynamicObject();
    // "0" sorts before "a", so numbering by name all over again would give it 1 and move the
    // others. A GLSL identifier cannot begin with a digit, which is why the shader below declares
    // t0.
    added->setProperty("id", "0");
    added->setProperty("image", "OpenGLSurfaceBlue.png");
    surface.setProperty("texture", juce::var(added));
    // Sampling the new texture shows it bound to its unit.
    surface.setProperty("shader", "uniform sampler2D a; uniform sampler2D b; uniform sampler2D t0;"
                                  " void main() { gl_FragColor = texture2D(t0, vec2(0.5, 0.5)); }");
    // Each check asks for another frame, as units are handed out while drawing. A result above 0
    // means that a unit has been given.
    ASSERT_TRUE(waitUntil([&] {
        surface.repaint();
        return unitOf("0") > 0;
    }));
    EXPECT_EQ(unitOf("0"), 3);
    EXPECT_EQ(unitOf("a"), 1);
    EXPECT_EQ(unitOf("b"), 2);
}

TEST_F(SurfaceTest, RebuiltShaderLooksUpEveryLocationAndReceivesEveryValueAgain)
{
    auto& surface = addSurface(surfaceTemplate("uniform vec4 tint; void main() { gl_FragColor = tint; }"));
    {
        // No element declares "tint", so operator[] creates the entry here.
        const std::lock_guard lock(surface.stateLock);
        (*surface.uniforms)["tint"].set(0.0f, 0.0f, 1.0f, 1.0f);
    }
    ASSERT_TRUE(waitForScreen(surface, juce::Colours::blue));
    {
        const std::lock_guard lock(surface.stateLock);
        EXPECT_FALSE(surface.uniforms->at("tint").dirty); // sent once, not again
    }

    // The value was sent to the old program only; the new one must receive it too.
    surface.setProperty("shader", "uniform vec4 tint; void main() { gl_FragColor = vec4(tint.b, 0.0, 0.0, 1.0); }");
    // The stored tint is (0, 0, 1, 1), so tint.b = 1 comes out as red. Uniforms of a newly linked
    // program start at zero, so without a second upload the surface would be black.
    EXPECT_TRUE(waitForScreen(surface, juce::Colours::red));
    const std::lock_guard lock(surface.stateLock);
    // OpenGL reports -1 for a uniform the program does not have, so 0 or more means the name was
    // found in the new program.
    EXPECT_GE(surface.uniforms->at("tint").location, 0);
    EXPECT_FALSE(surface.uniforms->at("tint").dirty);
}

TEST_F(SurfaceTest, DestroyingASurfaceDeletesItsTexturesOnTheOpenGLThreadBeforeReturning)
{
    auto& surface =
        addSurface(surfaceTemplate("uniform sampler2D a; void main() { gl_FragColor = texture2D(a, vec2(0.5)); }", {},
                                   "<texture id=\"a\" image=\"OpenGLSurfaceRed.png\"/>"));
    ASSERT_TRUE(waitForScreen(surface, juce::Colours::red));
    // These copies keep the holder and the table alive after the surface is gone, so both can
    // still be examined.
    const auto holder = surface.holder;
    const auto table = surface.uniforms;
    GLuint textureID = 0;
    {
        const std::lock_guard lock(surface.stateLock);
        textureID = table->at("a").texture.getTextureID();
    }
    // 0 is never the name of a texture, so this shows that one was really created before its
    // deletion is tested.
    ASSERT_NE(textureID, 0u);

    // Destroys the surface, after which the reference to it must not be used.
    surfaces.clear();
    // Emptied by the destructor's job on the OpenGL thread, before the destructor returned.
    EXPECT_TRUE(table->empty());
    // Starts as true so that a job that never runs fails the test.
    bool stillATexture = true;
    // glIsTexture needs the context to be current, so the question is asked on its thread. The
    // last argument blocks until the job is done, which the capture by reference relies on.
    holder->context.executeOnGLThread(
        [&](juce::OpenGLContext&) { stillATexture = juce::gl::glIsTexture(textureID) == juce::gl::GL_TRUE; }, true);
    EXPECT_FALSE(stillATexture);
}

TEST_F(SurfaceTest, SwitchedOffOpenGLShowsTheFallbackPaintedOnTheMessageThread)
{
    // Switched off before the surface exists, so it never gets a holder. The snapshot paints at
    // once on this thread and needs no waiting.
    OpenGLContextHolder::setOpenGLEnabled(false);
    auto& surface = addSurface(surfaceTemplate(redShader, "fps=\"30\" image=\"OpenGLSurfaceBlue.png\""));
    const auto snapshot = surface.createComponentSnapshot(surface.getLocalBounds());
    EXPECT_EQ(snapshot.getPixelAt(50, 30), juce::Colours::blue);
    EXPECT_TRUE(surface.useFallback.load());
    // The template asks for 30 frames per second, but with the fallback shown there is nothing to
    // animate.
    EXPECT_FALSE(surface.isTimerRunning());
    EXPECT_EQ(surface.holder, nullptr);
    EXPECT_EQ(OpenGLContextHolder::findFor(window.get()), nullptr);
}

TEST_F(SurfaceTest, ASurfaceThatDroppedItsHolderLeavesItsListenersWhenDestroyed)
{
    auto& surface = addSurface(surfaceTemplate(redShader));
    ASSERT_TRUE(waitForActiveHolder(surface));
    // Keeps the holder alive after the surface lets go of its own pointer, so its listener list
    // can be checked.
    const auto holder = surface.holder;

    // OpenGL switched off: the next message-thread paint drops the holder before the holder has detached.
    OpenGLContextHolder::setOpenGLEnabled(false);
    surface.createComponentSnapshot(surface.getLocalBounds());
    ASSERT_EQ(surface.holder, nullptr);
    // The holder must still be attached at this point; otherwise the test would miss the interval
    // between dropping the holder and its detaching.
    ASSERT_TRUE(holder->context.isAttached());

    surfaces.clear();
    {
        const std::lock_guard lock(holder->listenerLock);
        // The surface's own pointer was already null, yet its destructor must still have taken it
        // off the list.
        EXPECT_EQ(holder->listeners.size(), 0);
    }
    // The detach that follows tells no listener that is gone.
    EXPECT_TRUE(waitUntil([&] { return holder->targetComponent == nullptr; }));
}
} // namespace
} // namespace Orvane::Testing
