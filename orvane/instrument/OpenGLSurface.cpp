/*
 * Draws a control's face with a GLSL program and shows a still image where that cannot work.
 * Property changes on the message thread fill the shader text, the clock and the uniform table; a
 * paint on the OpenGL thread rebuilds the program when shaderChanged is set, then fills the
 * bounds, which calls back into applyUniforms to upload textures and send values. The first paint
 * on the message thread joins the window's shared context. Either thread may raise useFallback;
 * the holder is then dropped on the message thread and paints only draw the image. stateLock
 * covers what both threads touch.
 */
#include "orvane/instrument/OpenGLSurface.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGManager.h"

#include <climits>
#include <cmath>

namespace Orvane
{
namespace
{
const juce::Identifier shaderKey("shader");
const juce::Identifier fpsKey("fps");
const juce::Identifier textureKey("texture");
const juce::Identifier imageKey("image");
const juce::Identifier idKey("id");

// Caps both the timer and the time step, so that "iTime" keeps pace with the ticks.
constexpr int highestFrameRate = 60;
constexpr int destructionWaitMilliseconds = 3000;

// The smallest integer rectangle containing a scaled area, saturating where int ends.
int saturatingFloor(float value)
{
    // The negated comparison also catches NaN, which would otherwise reach the cast to int,
    // undefined for such a value.
    if (!(value > static_cast<float>(INT_MIN)))
        return INT_MIN;
    // INT_MAX rounds up to 2147483648 as a float, so the test needs >= to keep that value away
    // from the cast.
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(std::floor(value));
}

int saturatingCeil(float value)
{
    // Mirror image of saturatingFloor: here NaN ends at INT_MAX.
    if (!(value < static_cast<float>(INT_MAX)))
        return INT_MAX;
    if (value <= static_cast<float>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(std::ceil(value));
}
} // namespace

// ---- Uniform

void OpenGLSurface::Uniform::set(int value)
{
    // The kind decides which field send reads, so a value may change its type between frames;
    // fields of the former kind stay behind unread.
    kind = intKind;
    intValue = value;
    dirty = true;
}

void OpenGLSurface::Uniform::set(float x)
{
    kind = floatKind;
    floats = { x, 0.0f, 0.0f, 0.0f };
    dirty = true;
}

void OpenGLSurface::Uniform::set(float x, float y)
{
    kind = vec2Kind;
    floats = { x, y, 0.0f, 0.0f };
    dirty = true;
}

void OpenGLSurface::Uniform::set(float x, float y, float z)
{
    kind = vec3Kind;
    floats = { x, y, z, 0.0f };
    dirty = true;
}

void OpenGLSurface::Uniform::set(float x, float y, float z, float w)
{
    kind = vec4Kind;
    floats = { x, y, z, w };
    dirty = true;
}

void OpenGLSurface::Uniform::set(const float* values, int count)
{
    kind = floatArrayKind;
    // A negative count becomes an empty array instead of an invalid range.
    floatArray.assign(values, values + juce::jmax(0, count));
    dirty = true;
}

void OpenGLSurface::Uniform::set(const std::vector<float>& values)
{
    set(values.data(), static_cast<int>(values.size()));
}

void OpenGLSurface::Uniform::set(const juce::Image& imageToUpload)
{
    kind = textureKind;
    image = imageToUpload;
    dirty = true;
}

// Needs the program in use, since glUniform calls act on the current one. While the location is
// unknown it returns before clearing dirty, so a value set early is not lost.
void OpenGLSurface::Uniform::send(bool onlyIfDirty)
{
    using namespace juce::gl;
    if (kind == noKind || location < 0)
        return;
    // Textures pass even when clean, so their sampler is told its unit every frame.
    if (onlyIfDirty && kind != textureKind && !dirty)
        return;
    switch (kind)
    {
    case intKind: glUniform1i(location, intValue); break;
    case floatKind: glUniform1f(location, floats[0]); break;
    case vec2Kind: glUniform2f(location, floats[0], floats[1]); break;
    case vec3Kind: glUniform3f(location, floats[0], floats[1], floats[2]); break;
    case vec4Kind: glUniform4f(location, floats[0], floats[1], floats[2], floats[3]); break;
    case floatArrayKind: glUniform1fv(location, static_cast<GLsizei>(floatArray.size()), floatArray.data()); break;
    case textureKind: glUniform1i(location, intValue); break;
    default: break;
    }
    dirty = false;
}

// ---- Construction

OpenGLSurface::OpenGLSurface(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                             const juce::XmlElement* placingElement)
    : SVGControl(managerToUse),
      ResizeToFitContent(this)
{
    // Without a template nothing is initialised: the surface has no shader text and its clock does
    // not run.
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }
    initialise(*this, managerToUse, templateDocument, placingElement);
    readDocumentElements(*templateDocument);
    createHitArea(templateDocument);
    valueTreePropertyChanged(SVGClass::properties, {});
}

OpenGLSurface::~OpenGLSurface()
{
    // Leaving the holder comes first, so that a closing context does not call into a surface that
    // is being taken apart.
    if (auto registered = registeredHolder.lock())
        registered->removeListener(this);

    // Textures can only be deleted on the OpenGL thread. The job owns what it touches, so it may still run after
    // the wait has given up; it takes no lock, since nothing else reaches the table any more.
    if (holder != nullptr && !uniforms->empty() && holder->isActive())
    {
        auto table = uniforms;
        auto done = std::make_shared<juce::WaitableEvent>();
        // The last argument makes the call return at once; the wait below sets the limit, so a
        // stalled OpenGL thread holds up destruction for 3 seconds at most.
        holder->context.executeOnGLThread(
            [table, done](juce::OpenGLContext&) {
                table->clear();
                done->signal();
            },
            false);
        done->wait(destructionWaitMilliseconds);
    }
}

void OpenGLSurface::readDocumentElements(const juce::XmlElement& root)
{
    // Looks at direct children only and ignores the case of their tags.
    for (auto* element : root.getChildIterator())
    {
        const auto tag = element->getTagName().toLowerCase();
        if (tag == "shader")
        {
            setProperty(shaderKey, element->getAllSubText());
            // Text that is not a number reads as 0, which stops the clock.
            if (element->hasAttribute("fps"))
                setProperty(fpsKey, element->getIntAttribute("fps"));
            if (element->hasAttribute("image"))
                setProperty(imageKey, element->getStringAttribute("image"));
        }
        else if (tag == "texture")
        {
            auto* description = new juce::DynamicObject();
            description->setProperty(idKey, element->getStringAttribute("id"));
            description->setProperty(imageKey, element->getStringAttribute("image"));
            setProperty(textureKey, juce::var(description));
        }
    }
}

// ---- Properties

void OpenGLSurface::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree != SVGClass::properties)
        return;
    applyProperty(*this, name, true);
    if (isContentFitProperty(name))
        refreshContentFit();

    if (isProperty(shaderKey, name))
    {
        const auto text = SVGClass::properties[shaderKey].toString();
        const std::lock_guard lock(stateLock);
        // Setting the same text again does not cost a new compilation.
        if (text != shaderSource)
        {
            shaderSource = text;
            shaderChanged.exchange(true);
        }
    }
    if (isProperty(fpsKey, name))
    {
        const int fps = SVGClass::properties[fpsKey];
        // The timer stops for every change of rate and starts again only for a positive one, and
        // only while OpenGL is still in use.
        stopTimer();
        bool run = false;
        {
            const std::lock_guard lock(stateLock);
            if (fps <= 0)
            {
                // A rate of 0 or less sets the shader's time back to 0, whereas a change between
                // positive rates keeps the frame count.
                frameCount = 0;
                frameInterval = 0.0f;
            }
            else
            {
                // With fps 120 the step is 1/60 s and the timer runs at 60 Hz; with fps 30 both
                // follow 30.
                frameInterval = 1.0f / static_cast<float>(juce::jmin(fps, highestFrameRate));
                run = !useFallback.load();
            }
        }
        if (run)
            startTimerHz(juce::jmin(fps, highestFrameRate));
    }
    if (isProperty(textureKey, name))
        addTexture(SVGClass::properties[textureKey]);
}

void OpenGLSurface::addTexture(const juce::var& description)
{
    auto* object = description.getDynamicObject();
    if (object == nullptr || !object->hasProperty(idKey) || !object->hasProperty(imageKey))
        return;
    // A file that does not load still passes as a null image: bindTextures then uploads nothing
    // and the entry keeps the texture it had.
    const auto image = loadImage(object->getProperty(imageKey).toString());
    if (!image.has_value())
        return;
    setTexture(object->getProperty(idKey).toString(), *image);
}

void OpenGLSurface::setTexture(const juce::String& name, const juce::Image& image)
{
    // Only stores the image; the upload waits for bindTextures, which runs with the context
    // current.
    const std::lock_guard lock(stateLock);
    (*uniforms)[name].set(image);
}

std::optional<juce::Image> OpenGLSurface::loadImage(const juce::String& text) const
{
    if (juce::File::isAbsolutePath(text))
        return juce::ImageFileFormat::loadFrom(juce::File(text));
    if (auto stream = manager->createStream(text))
        return juce::ImageFileFormat::loadFrom(*stream);
    return std::nullopt;
}

void OpenGLSurface::loadFallbackImage()
{
    // Loads once. After a failure the image stays invalid, so the next call tries again.
    if (fallbackImage.isValid() || !SVGClass::properties.hasProperty(imageKey))
        return;
    if (auto image = loadImage(SVGClass::properties[imageKey].toString()))
        fallbackImage = *image;
}

void OpenGLSurface::drawFallback(juce::Graphics& g) const
{
    // Stretches the image over the whole surface without keeping its proportions.
    if (fallbackImage.isValid())
        g.drawImage(fallbackImage, 0, 0, getWidth(), getHeight(), 0, 0, fallbackImage.getWidth(),
                    fallbackImage.getHeight(), false);
}

// ---- Painting

void OpenGLSurface::paint(juce::Graphics& g)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        paintOnMessageThread(g);
    else
        paintOnOpenGLThread(g);
}

void OpenGLSurface::paintOnMessageThread(juce::Graphics& g)
{
    // Loaded before any branch because the OpenGL thread draws this image but does not load it.
    loadFallbackImage();
    if (!OpenGLContextHolder::isOpenGLEnabled())
        useFallback = true;

    if (!useFallback.load())
    {
        if (holder == nullptr)
        {
            // Nothing is drawn in this pass; once the context is active its own thread paints the
            // surface.
            attach();
            return;
        }
        if (holder->isActive())
            return; // the shared context paints this surface on its own thread
        // The holder exists but its context does not work or is detached. Nothing in these methods
        // clears the flag, so the surface stays on the image.
        useFallback = true;
        dropHolder();
        loadFallbackImage();
        drawFallback(g);
        return;
    }

    stopTimer();
    dropHolder();
    loadFallbackImage();
    drawFallback(g);
}

// Holder changes belong to the message thread, so this method posts them. The SafePointer turns a
// posted job into nothing when the surface has been deleted by then.
void OpenGLSurface::paintOnOpenGLThread(juce::Graphics& g)
{
    const SafePointer<OpenGLSurface> self(this);
    if (!OpenGLContextHolder::isOpenGLEnabled())
    {
        juce::MessageManager::callAsync([self] {
            if (self == nullptr)
                return;
            self->useFallback = true;
            self->dropHolder();
            self->repaint();
        });
        return;
    }
    if (useFallback.load())
    {
        juce::MessageManager::callAsync([self] {
            if (self == nullptr)
                return;
            self->dropHolder();
            self->repaint();
        });
        return;
    }

    std::shared_ptr<OpenGLContextHolder> current;
    {
        const std::lock_guard lock(stateLock);
        // The copy keeps the holder alive for the rest of this paint even if the message thread
        // drops it meanwhile.
        current = holder;
    }
    if (current == nullptr)
    {
        juce::MessageManager::callAsync([self] {
            if (self != nullptr)
                self->attach();
        });
        return;
    }
    if (!current->isActive())
    {
        {
            const std::lock_guard lock(stateLock);
            // Textures are deleted here because the context is current; the next paint sees
            // useFallback and has the holder dropped.
            uniforms->clear();
        }
        useFallback = true;
        return;
    }

    if (shaderChanged.load())
        rebuildShader(g.getInternalContext());

    // stateLock must be free here: fillRect activates the shader, and applyUniforms then takes
    // that lock, which is not recursive.
    if (shader != nullptr)
        shader->fillRect(g.getInternalContext(), getLocalBounds());
    else
        drawFallback(g);
}

void OpenGLSurface::rebuildShader(juce::LowLevelGraphicsContext& context)
{
    shader.reset();
    juce::String source;
    {
        const std::lock_guard lock(stateLock);
        source = shaderSource;
        // Cleared together with the copy, so a text set afterwards raises the flag again. A text
        // that fails to compile is not retried on every frame either.
        shaderChanged = false;
        // A new program has its own locations and has received no value yet.
        for (auto& [name, uniform] : *uniforms)
        {
            uniform.location = -1;
            uniform.dirty = true;
        }
    }
    if (source.isEmpty())
        return;

    shader = std::make_unique<juce::OpenGLGraphicsContextCustomShader>(uniformBlock + source);
    if (shader->checkCompilation(context).failed())
    {
        shader.reset(); // the fallback shows instead; the compiler's text goes nowhere
        return;
    }
    shader->onShaderActivated = [this](juce::OpenGLShaderProgram& program) { applyUniforms(program); };
}

// The caller holds stateLock and the context is current.
void OpenGLSurface::bindTextures()
{
    using namespace juce::gl;
    for (auto& [name, uniform] : *uniforms)
    {
        if (uniform.kind != Uniform::textureKind)
            continue;
        // Unit 0 is left out, as 0 means "none given yet". The lowest free unit is taken: with 1
        // and 3 in use by other textures the entry gets 2, and it keeps that unit from then on.
        if (uniform.intValue < 1)
        {
            const auto taken = [&](int unit) {
                for (const auto& [otherName, other] : *uniforms)
                    if (&other != &uniform && other.kind == Uniform::textureKind && other.intValue == unit)
                        return true;
                return false;
            };
            int unit = 1;
            while (taken(unit))
                ++unit;
            uniform.intValue = unit;
        }
        if (uniform.image.isValid())
        {
            uniform.texture.loadImage(uniform.image);
            // Dropping the image marks the upload as done, so the pixels are not sent again each
            // frame.
            uniform.image = {};
        }
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + uniform.intValue));
        uniform.texture.bind();
    }
    // Makes unit 0 active again for the JUCE drawing that follows.
    glActiveTexture(GL_TEXTURE0);
}

void OpenGLSurface::applyUniforms(juce::OpenGLShaderProgram& program)
{
    using namespace juce::gl;
    const std::lock_guard lock(stateLock);
    // Runs before the values are sent, as a new texture gets its unit here.
    bindTextures();

    const juce::Component* top = holder != nullptr ? holder->targetComponent : nullptr;
    if (top == nullptr)
        top = getTopLevelComponent();
    const auto scale = holder != nullptr ? static_cast<float>(holder->context.getRenderingScale()) : 1.0f;
    const auto area = top->getLocalArea(this, getLocalBounds()).toFloat();

    // 90 frames at 30 fps give an "iTime" of about 3 seconds.
    program.setUniform("iTime", static_cast<GLfloat>(static_cast<float>(frameCount) * frameInterval));
    program.setUniform("iTimeDelta", static_cast<GLfloat>(frameInterval));
    program.setUniform("iFrame", static_cast<GLint>(frameCount));

    const auto mouse = top->getLocalPoint(this, mousePosition);
    // Edges are rounded outwards to whole physical pixels. At scale 1.5, x 11 and width 21 give
    // 16.5 to 48, so left is 16, right is 48 and the resolution is 32 wide; a mouse on the
    // surface's left edge yields 0.5.
    const int left = saturatingFloor(area.getX() * scale);
    const int topEdge = saturatingFloor(area.getY() * scale);
    const int right = saturatingCeil(area.getX() * scale + area.getWidth() * scale);
    const int bottom = saturatingCeil(area.getY() * scale + area.getHeight() * scale);
    program.setUniform("iMouse", mouse.x * scale - static_cast<float>(left),
                       mouse.y * scale - static_cast<float>(topEdge));
    // Subtracted as floats, because two saturated edges could overflow an int.
    program.setUniform("iResolution", static_cast<float>(right) - static_cast<float>(left),
                       static_cast<float>(bottom) - static_cast<float>(topEdge));
    program.setUniform("iOffset", static_cast<float>(left), static_cast<float>(topEdge));

    for (auto& [name, uniform] : *uniforms)
    {
        // A name the program does not use stays at -1; it is looked up again each frame and send
        // skips it.
        if (uniform.location == -1)
            uniform.location = glGetUniformLocation(program.getProgramID(), name.toRawUTF8());
        uniform.send(true);
    }
}

// ---- Holder and clock

void OpenGLSurface::attach()
{
    if (holder != nullptr)
        return;
    auto* top = getTopLevelComponent();
    if (top == nullptr)
        return;
    auto obtained = OpenGLContextHolder::getOrCreateFor(top);
    {
        const std::lock_guard lock(stateLock);
        holder = obtained;
    }
    if (obtained != nullptr)
    {
        // Called after stateLock is released, since the listener lock may only be taken before it.
        obtained->addListener(this);
        registeredHolder = obtained;
    }
}

// The surface stays registered as a listener, so its textures are still cleared when the context
// closes later.
void OpenGLSurface::dropHolder()
{
    std::shared_ptr<OpenGLContextHolder> dropped;
    {
        const std::lock_guard lock(stateLock);
        dropped.swap(holder);
    }
    // Released here, outside the lock: the last reference detaches the context and waits for its thread.
}

void OpenGLSurface::openGLContextClosing()
{
    const std::lock_guard lock(stateLock);
    // A texture lives inside its entry, so the whole table goes while the context is current.
    uniforms->clear();
}

void OpenGLSurface::timerCallback()
{
    // The OpenGL thread can raise the flag but leaves the timer running, so the timer ends itself
    // here.
    if (useFallback.load())
    {
        stopTimer();
        return;
    }
    {
        const std::lock_guard lock(stateLock);
        ++frameCount;
        // Read here on the message thread and stored, so the OpenGL thread does not have to ask
        // for the mouse.
        mousePosition = getMouseXYRelative().toFloat();
    }
    repaint();
}
} // namespace Orvane
