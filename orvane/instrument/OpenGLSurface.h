#pragma once

#include "orvane/instrument/OpenGLContextHolder.h"
#include "orvane/svg/SVGControl.h"
#include "orvane/widgets/ResizeToFitContent.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Orvane
{
// An SVG control whose face is a GLSL fragment shader ("shader"), animated at "fps" (at most 60) and fed
// textures ("texture" {id, image}) and uniform values by name. It draws through the OpenGL context its window
// shares (OpenGLContextHolder); when OpenGL is off, draws wrongly, or the shader is missing or does not
// compile, it shows the "image" fallback instead, and once OpenGL has failed it stays on the fallback.
//
// Every shader gets the uniforms of uniformBlock in front of it: the clock ("iTime", "iTimeDelta", "iFrame"),
// the mouse, the surface's resolution and offset in the window's physical pixels, and "screenBounds", which
// receives a value only when the uniform table holds an entry of that name.
//
// Threads: the message thread builds, destroys, handles properties and ticks the clock; the shared context's
// OpenGL thread paints, feeds the uniforms and hears the context closing. stateLock guards the clock, the
// shader text and the uniform table; a holder's listener lock is always taken before it.
class OpenGLSurface : public SVGControl,
                      public juce::Component,
                      public OpenGLContextHolder::Listener,
                      public ResizeToFitContent<OpenGLSurface>,
                      public juce::Timer
{
public:
    static constexpr const char* classKeyword = "OpenGLSurface";
    static constexpr const char* uniformBlock =
        "\nuniform float iTime;\nuniform float iTimeDelta;\nuniform int   iFrame;\n"
        "uniform vec2  iMouse;\nuniform vec2  iResolution;\nuniform vec2  iOffset;\n"
        "\nuniform vec4  screenBounds;\n";

    // One named value of the uniform table.
    struct Uniform
    {
        enum Kind
        {
            noKind = 0,
            intKind = 1,
            floatKind = 2,
            vec2Kind = 3,
            vec3Kind = 4,
            vec4Kind = 5,
            floatArrayKind = 6,
            textureKind = 7,
        };

        void set(int value);
        void set(float x);
        void set(float x, float y);
        void set(float x, float y, float z);
        void set(float x, float y, float z, float w);
        void set(const float* values, int count);
        void set(const std::vector<float>& values);
        // A texture waiting to be uploaded; its unit stays as it was.
        void set(const juce::Image& imageToUpload);

        // Sends the value to `location` of the program in use; with onlyIfDirty, values other than textures
        // go only after a change.
        void send(bool onlyIfDirty);

        int kind = noKind;
        // The int (for a texture: its unit, 0 for none given yet) or up to four floats.
        int intValue = 0;
        std::array<float, 4> floats{};
        std::vector<float> floatArray;
        int location = -1;
        bool dirty = false;
        juce::Image image;
        // Deleted with the entry: only ever destroyed with the context current.
        juce::OpenGLTexture texture;
    };

    using UniformTable = std::map<juce::String, Uniform>;

    OpenGLSurface(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                  const juce::XmlElement* placingElement);
    ~OpenGLSurface() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void paint(juce::Graphics& g) override;
    void openGLContextClosing() override;
    void timerCallback() override;

    void setTexture(const juce::String& name, const juce::Image& image);

    std::shared_ptr<OpenGLContextHolder> holder;
    std::atomic<bool> useFallback{ false };
    juce::Image fallbackImage;
    std::mutex stateLock;
    int frameCount = 0;
    float frameInterval = 0.0f;
    juce::Point<float> mousePosition;
    juce::String shaderSource;
    std::atomic<bool> shaderChanged{ false };
    std::shared_ptr<UniformTable> uniforms = std::make_shared<UniformTable>();
    std::unique_ptr<juce::OpenGLGraphicsContextCustomShader> shader;

private:
    void readDocumentElements(const juce::XmlElement& root);
    void addTexture(const juce::var& description);
    // The image named by a path or a resource; empty when a resource does not open, a null image when a
    // file does not load.
    std::optional<juce::Image> loadImage(const juce::String& text) const;
    void loadFallbackImage();
    void drawFallback(juce::Graphics& g) const;

    void paintOnMessageThread(juce::Graphics& g);
    void paintOnOpenGLThread(juce::Graphics& g);
    void rebuildShader(juce::LowLevelGraphicsContext& context);
    void applyUniforms(juce::OpenGLShaderProgram& program);
    void bindTextures();

    void attach();
    void dropHolder();

    // The holder this surface last registered with: a dropped holder still tells its listeners when its
    // context closes, so the destructor leaves it too.
    std::weak_ptr<OpenGLContextHolder> registeredHolder;
};
} // namespace Orvane
