/*
 * Replaces each method of the core interface listed here with a GoogleMock method, so that a test
 * can script answers and check calls without a working core. The mock keeps no state of its own: a
 * setter does not affect the matching getter, and callbacks passed in are not run unless the test
 * supplies an action that runs them. Calls without an expectation or default action return the
 * default value of their type, which for several methods means an empty or null result the calling
 * screen has to cope with.
 */
#pragma once

#include "app/shell/QuarrowInterface.h"

#include <gmock/gmock.h>

// A GMock of the core interface for the screens' tests.
class MockQuarrowInterface : public QuarrowInterface
{
public:
    MOCK_METHOD(void, setApiEndpoint, (const qwcore::Http::Endpoint&), (override));
    // Without an action this gives a default-constructed record whatever ID is asked for.
    MOCK_METHOD(qwcore::OwnedLibrary, getOwnedLibrary, (std::uint64_t), (override));
    MOCK_METHOD(std::vector<qwcore::OwnedLibrary>, getOwnedLibraries, (), (override));
    MOCK_METHOD(std::vector<OwnedProduct>, getOwnedProducts, (), (override));
    MOCK_METHOD(juce::String, getEmailAddress, (), (override));
    MOCK_METHOD(Path, getDefaultContentPath, (), (override));
    // The default here is an empty optional, meaning no path at all. That differs from the method
    // above, whose default is a Path object.
    MOCK_METHOD(std::optional<Path>, getContentPath, (), (override));
    MOCK_METHOD(Path, getSettingsFolder, (), (override));
    MOCK_METHOD(void, setContentPath, (const Path&), (override));
    MOCK_METHOD(Path, getDefaultPluginPath, (qwcore::PluginType, bool), (override));
    MOCK_METHOD(void, setPluginPath, (qwcore::PluginType, bool, const Path&), (override));
    // Type and flag together select a path, so an expectation that should cover one format only
    // has to match both arguments.
    MOCK_METHOD(std::optional<Path>, getPluginPath, (qwcore::PluginType, bool), (override));
    MOCK_METHOD(bool, supports32BitPlugins, (), (override));
    MOCK_METHOD(bool, isRememberMeEnabled, (), (override));
    // Setting true here leaves isRememberMeEnabled at false until the test changes that method's
    // return value too.
    MOCK_METHOD(void, setRememberMeEnabled, (bool), (override));
    MOCK_METHOD(juce::Rectangle<int>, getWindowBounds, (), (override));
    MOCK_METHOD(void, setWindowBounds, (juce::Rectangle<int>), (override));
    MOCK_METHOD(bool, isAdminPanelShown, (), (override));
    MOCK_METHOD(void, setAdminPanelShown, (bool), (override));
    MOCK_METHOD(bool, getSkipUpdates, (), (override));
    MOCK_METHOD(void, setSkipUpdates, (bool), (override));
    MOCK_METHOD(void, setAdminData, (const juce::String&, const juce::String&), (override));
    MOCK_METHOD(juce::String, getAdminData, (const juce::String&), (override));
    // The default is false, so a screen sees a core that has not been greeted unless the test says
    // otherwise.
    MOCK_METHOD(bool, isHelloDone, (), (override));
    MOCK_METHOD(bool, hasLibraryData, (), (override));
    MOCK_METHOD(bool, isUpdateRequired, (), (override));
    MOCK_METHOD(bool, librariesNeedOptimising, (const std::vector<qwcore::OwnedLibrary>&), (override));
    // Template arguments containing commas are accepted here because the parameter list stands in
    // its own parentheses. The first function takes two integers and the second takes the result,
    // and a test has to invoke the second itself to finish the operation.
    MOCK_METHOD(void, optimiseLibraries,
                (const std::vector<qwcore::OwnedLibrary>&, std::function<void(int, int)>,
                 std::function<void(qwcore::Orvane::VeltraneOptimiseResult)>),
                (override));
    MOCK_METHOD(bool, isCloudFrontCdn, (), (override));
    MOCK_METHOD(void, setCdn, (int), (override));
    // The getter returns an int while the setter takes a bool, so expectations on the two need
    // different argument and return types.
    MOCK_METHOD(int, getCrashReportConsent, (), (override));
    MOCK_METHOD(void, setCrashReportConsent, (bool), (override));
    MOCK_METHOD(juce::String, getCrashReportGuid, (), (override));
    MOCK_METHOD(void, regenerateCrashReportGuid, (), (override));
    // The reply arrives through the callback, so a screen waiting for the greeting stays waiting
    // unless an action calls it.
    MOCK_METHOD(void, hello, (std::function<void(qwcore::HelloResponse)>), (override));
    // A default-constructed future has no shared state, and calling get() on it is not allowed. A
    // test whose code reads the answer must return a future from a fulfilled promise. Futures can
    // only be moved, so repeated calls need an action that makes a new one each time.
    MOCK_METHOD(std::future<bool>, isAdmin, (), (override));
    MOCK_METHOD(bool, hasLoginToken, (), (override));
    MOCK_METHOD(bool, isLoggedIn, (), (override));
    MOCK_METHOD(qwcore::Tasks::AssessInstallLocationResponse, assessInstallLocation,
                (const qwcore::OwnedLibrary&, const Path&), (override));
    MOCK_METHOD(qwcore::Tasks::AssessInstallLocationResponse, assessInstallLocations,
                (const std::vector<std::uint64_t>&, const Path&), (override));
    MOCK_METHOD(void, loginFromToken, (std::function<void(qwcore::SimpleResponse)>, bool), (override));
    MOCK_METHOD(void, login,
                (const juce::String&, const juce::String&, std::function<void(qwcore::SimpleResponse)>, bool),
                (override));
    MOCK_METHOD(void, logout, (), (override));
    // The three factory methods return a null shared pointer by default.
    MOCK_METHOD(std::shared_ptr<qwcore::HdFolderBuilder>, makeHdFolderBuilder,
                (std::uint64_t, const Path&, const Path&, qwcore::HdFolderBuilder::CopyOrRename), (override));
    MOCK_METHOD(std::shared_ptr<qwcore::PreparePayload>, makePreparePayload,
                (std::uint64_t, const juce::String&, const Path&), (override));
    MOCK_METHOD(std::shared_ptr<qwcore::SelfUpdate>, makeSelfUpdate, (const qwcore::AppUpdate&), (override));
    MOCK_METHOD(void, pauseDownload, (std::uint64_t), (override));
    MOCK_METHOD(void, refreshLibraries, (std::function<void()>), (override));
    MOCK_METHOD(void, relocateLibrary, (const qwcore::OwnedLibrary&, const Path&), (override));
    MOCK_METHOD(void, repairLibrary, (const qwcore::OwnedLibrary&, const Path&, bool), (override));
    MOCK_METHOD(void, resetLibrary, (const qwcore::OwnedLibrary&, bool), (override));
    MOCK_METHOD(void, resumeDownload, (std::uint64_t), (override));
    MOCK_METHOD(void, setInstallLocation,
                (const qwcore::OwnedLibrary&, const Path&, std::function<void(qwcore::SetInstallLocationResponse)>),
                (override));
    // A test that wants to send status updates has to capture this callback in an action and call
    // it later.
    MOCK_METHOD(void, setLibraryStatusUpdateCallback, (std::uint64_t, StatusCallback), (override));
    MOCK_METHOD(void, startDownload, (const qwcore::OwnedLibrary&, qwcore::DownloadType), (override));
    // The job is dropped by default. An action that invokes the argument runs it at once on the
    // calling thread.
    MOCK_METHOD(void, runAsync, (std::function<void()>), (override));
    MOCK_METHOD(std::string, getStaticContentUrl, (), (override));
};
