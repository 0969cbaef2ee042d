// One OpenGL surface drawn by Mesa's software renderer under a private Xvfb with GLX: 10 s at "fps" 60, then
// 3 s at "fps" 0 with nothing asking for a repaint. Counters: frames drawn, mean and 95th-percentile interval
// between frames (ms), the process's CPU time over each phase (ms), and the frames drawn at 0.
#include "orvane/instrument/OpenGLSurface.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/PrivateDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>
#include <vector>

namespace
{
// Notes when each frame starts. The render thread adds times while the message thread takes them,
// hence the lock.
class TimedSurface : public Orvane::OpenGLSurface
{
public:
    using OpenGLSurface::OpenGLSurface;

    void paint(juce::Graphics& g) override
    {
        // Paints on the message thread are passed on but not counted as frames. The time is taken
        // before drawing, so intervals run from start to start, and the lock is released before
        // the base class draws.
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            const std::lock_guard lock(timesLock);
            frameTimes.push_back(juce::Time::getMillisecondCounterHiRes());
        }
        OpenGLSurface::paint(g);
    }

    // Hands over the times and leaves the list empty, so each call also begins a new measuring
    // phase.
    std::vector<double> takeFrameTimes()
    {
        const std::lock_guard lock(timesLock);
        return std::exchange(frameTimes, {});
    }

private:
    std::mutex timesLock;
    std::vector<double> frameTimes;
};

// User plus system time of all this process's threads, software rendering included; other
// processes are not counted. 1 s and 250000 us give 1250 ms.
double processCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_SurfaceFrameClock(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The manager and the window are declared before the surface, so they are destroyed after
        // it.
        Orvane::SVGManager manager;
        juce::Component window;
        window.setOpaque(true);
        window.setBounds(20, 20, 320, 240);
        window.addToDesktop(0);
        window.setVisible(true);
        // The red channel is the fraction of iTime (0.25 at 2.25 s), so the picture changes with
        // time.
        const auto document = std::shared_ptr<juce::XmlElement>(
            juce::parseXML("<svg><shader fps=\"60\"><![CDATA[void main() { gl_FragColor = vec4(iTime - floor(iTime),"
                           " 0.0, 0.0, 1.0); }]]></shader></svg>")
                .release());
        TimedSurface surface(manager, document, nullptr);
        surface.setBounds(10, 10, 300, 220);
        window.addAndMakeVisible(surface);

        // Settle: the context attaches and draws its first frames.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1000);
        // The settling frames are thrown away; otherwise they would count towards the 10 s phase.
        surface.takeFrameTimes();

        const auto cpuBefore = processCpuMilliseconds();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10000);
        const auto cpuAt60 = processCpuMilliseconds() - cpuBefore;
        const auto times = surface.takeFrameTimes();

        // Frames still under way when the rate changes get 200 ms to finish and are dropped, so
        // that frames_at_0 counts only what is drawn in the 3 s after.
        surface.setProperty("fps", 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        surface.takeFrameTimes();
        const auto cpuBeforeIdle = processCpuMilliseconds();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(3000);
        const auto cpuAtZero = processCpuMilliseconds() - cpuBeforeIdle;
        const auto idleFrames = surface.takeFrameTimes().size();

        // n frames give n - 1 intervals: 600 frames give 599. With no frame or a single one the
        // list stays empty and both figures are 0.
        std::vector<double> intervals;
        for (size_t i = 1; i < times.size(); ++i)
            intervals.push_back(times[i] - times[i - 1]);
        std::sort(intervals.begin(), intervals.end());
        double mean = 0.0;
        for (const auto interval : intervals)
            mean += interval;
        mean = intervals.empty() ? 0.0 : mean / static_cast<double>(intervals.size());
        // The index is rounded down: 599 intervals give 599 * 95 / 100 = 569. The test for empty
        // comes first because size() - 1 would wrap around.
        const double p95 =
            intervals.empty() ? 0.0 : intervals[std::min(intervals.size() - 1, intervals.size() * 95 / 100)];

        state.counters["frames_at_60"] = static_cast<double>(times.size());
        state.counters["mean_interval_ms"] = mean;
        state.counters["p95_interval_ms"] = p95;
        state.counters["cpu_ms_at_60"] = cpuAt60;
        state.counters["frames_at_0"] = static_cast<double>(idleFrames);
        state.counters["cpu_ms_at_0"] = cpuAtZero;
        // Read before the teardown below, which detaches the contexts.
        state.counters["holder_active"] = surface.holder != nullptr && surface.holder->isActive() ? 1.0 : 0.0;

        // The surface is a local object, so this only takes it out of the window; the contexts are
        // then detached while surface, window and manager still exist.
        window.removeAllChildren();
        Orvane::OpenGLContextHolder::detachAll();
    }
}
// One pass already runs the message loop for 14.2 s (1 + 10 + 0.2 + 3), so the library must not
// choose its own number of iterations.
BENCHMARK(BM_SurfaceFrameClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Set before any OpenGL library is loaded, replacing a value already there. The display comes
    // next, because JUCE connects to it when initialised, and it is destroyed after JUCE has shut
    // down.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const Orvane::Testing::PrivateDisplay display(true);
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
