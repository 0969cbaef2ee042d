/*
 * Runs ProductsManifest's registration, lookup, removal and uninstall functions against real files
 * in a temporary folder. The base fixture first points the catalogue's folders there through
 * environment variables; the tests then call the functions and compare their results with the
 * manifest read back as JSON, or write a manifest by hand to set up states that registration would
 * not produce. The uninstall fixture adds an install location and a properties file. Two of its
 * tests swap the process-wide removal function for a recording one, and the last also starts a
 * real helper process to see which deletions are handed over.
 */
#include "qwcore/catalogue/ProductsManifest.h"
#include "qwcore/core/Client.h"
#include "qwcore/core/XPCClient.h"
#include "qwcore/library/PropertiesMap.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"
#include "vacore/PrivilegedHelper/HelperProgram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace fs = std::filesystem;
using nlohmann::json;
using ProductsManifest::Paths;
using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::ScopedEnvironment;
using testsupport::TempFolder;
using testsupport::writeFile;
using namespace std::chrono_literals;

namespace
{
// The path members of a manifest entry, in the order a written entry must have them. The
// registration test searches for them in this order, and the steering test stores one path under
// each, so a new member belongs here at its place in the template.
const char* const members[] = { "Content",      "Patches", "Presets", "Settings", "Documents", "AUComponent",
                                "AAXComponent", "VST_64",  "VST3_64", "VST_32",   "VST3_32" };

// Slots not named in the list stay empty strings, which registerProduct() reads as "no new path"
// when it merges. If a slot is given twice, the later value wins.
Paths paths(std::initializer_list<std::pair<ProductsManifest::Slot, std::string>> values)
{
    Paths p;
    for (const auto& [slot, text] : values)
        p[static_cast<size_t>(slot)] = juce::String::fromUTF8(text.c_str());
    return p;
}

// Every place the catalogue touches, inside a temporary folder.
class ManifestTest : public ::testing::Test
{
protected:
    // Members are initialised in the order they stand, so tmp must come first: settings is built
    // from it, and manifest from settings.
    TempFolder tmp;
    fs::path settings = tmp / "settings";
    fs::path manifest = settings / "Products.manifest";
    ScopedEnvironment environment;

    // Sets the variables before a test body makes its first catalogue call. The helper socket
    // names a path where nothing listens, so no test reaches a helper unless it sets a socket of
    // its own.
    void SetUp() override
    {
        environment.set("VA_SETTINGS_DIR", settings.string())
            .set("VA_APP_SUPPORT_DIR", (tmp / "support").string())
            .set("HOME", (tmp / "home").string())
            .set("VA_VST_USER_DIR", (tmp / "home" / ".vst").string())
            .set("VA_VST3_USER_DIR", (tmp / "home" / ".vst3").string())
            .set("VA_AU_DIR", (tmp / "home" / "au").string())
            .set("VA_AAX_DIR", (tmp / "home" / "aax").string())
            .set("VA_VST_SYSTEM_DIR", (tmp / "system" / "vst").string())
            .set("VA_VST3_SYSTEM_DIR", (tmp / "system" / "vst3").string())
            .set("VA_HELPER_SOCKET", (tmp / "no-helper.sock").string());
        // Only the home folder is made. The settings folder is left out, so a first registration
        // starts with neither the folder nor the file.
        fs::create_directories(tmp / "home");
    }

    // Reads the file anew on each call, so it shows what is on disk at that moment. Malformed or
    // empty text throws and fails the test.
    json document() const { return json::parse(readFile(manifest)); }
    // Names come in file order with duplicates kept, so a comparison checks order and count as
    // well as presence.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        // The parsed document needs a variable of its own: looping over document().at("Products")
        // directly could leave the loop with a reference into a temporary that is already gone.
        const auto whole = document();
        for (const auto& entry : whole.at("Products"))
            all.push_back(entry.at("Name"));
        return all;
    }
};
} // namespace

// Three registrations show the three ways an entry is written: the first takes over the
// placeholder, a new name goes to the end, and a known name is merged where it stands.
TEST_F(ManifestTest, RegisteringFillsThePlaceholderThenAppendsAndMerges)
{
    EXPECT_FALSE(ProductsManifest::exists());
    ASSERT_TRUE(ProductsManifest::registerProduct(
        "Glass Piano",
        paths({ { ProductsManifest::content, "/lib/Glass" }, { ProductsManifest::vst3_64, "/p/Glass.vst3" } })));
    EXPECT_TRUE(ProductsManifest::exists());
    EXPECT_EQ(names(), (std::vector<std::string>{ "Glass Piano" })) << "the placeholder was taken over";
    const auto text = readFile(manifest);
    // If the first "\r\n" is at 10, the first '\n' is at 11 and both sides are 11. A lone '\n'
    // before it breaks the match, and so does a file with no line breaks, where the right side
    // wraps round to 0.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "CR LF line breaks";
    // The members of a written entry stand in the template's order.
    size_t at = 0;
    for (const auto* member : members)
    {
        // Each search starts at the previous hit, so a member written too early is not found and
        // gives npos. The quotes keep the name from matching inside longer text.
        const auto next = text.find("\"" + std::string(member) + "\"", at);
        ASSERT_NE(next, std::string::npos) << member;
        at = next;
    }

    ASSERT_TRUE(
        ProductsManifest::registerProduct("Dust Strings", paths({ { ProductsManifest::content, "/lib/Dust" } })));
    // The second registration of this name changes Content, fills Presets and gives no VST3_64, so
    // one call covers replacing, adding and keeping a path.
    ASSERT_TRUE(ProductsManifest::registerProduct(
        "Glass Piano", paths({ { ProductsManifest::content, "/moved/Glass" }, { ProductsManifest::presets, "/pr" } })));
    EXPECT_EQ(names(), (std::vector<std::string>{ "Glass Piano", "Dust Strings" }));
    const auto glass = document().at("Products").at(0).at("Paths");
    EXPECT_EQ(glass.at("Content"), "/moved/Glass");
    EXPECT_EQ(glass.at("Presets"), "/pr");
    EXPECT_EQ(glass.at("VST3_64"), "/p/Glass.vst3") << "an empty new path keeps the stored one";
    // A path that was never given is still written, as an empty string. Were the member left out,
    // at() would throw.
    EXPECT_EQ(glass.at("Patches"), "");
}

// The names try three kinds of trouble: characters JSON must escape, text that looks like a
// template's own variables, and non-ASCII UTF-8 next to braces. The Presets value "$content" must
// come back as that text and not as the content path.
TEST_F(ManifestTest, NamesAndPathsRoundTripWhateverTheyHold)
{
    const std::vector<std::string> awkward = { "Quote \" and \\ back", "$content $presets $name", "Caf\xc3\xa9 {}" };
    for (const auto& name : awkward)
    {
        SCOPED_TRACE(name);
        const auto juceName = juce::String::fromUTF8(name.c_str());
        ASSERT_TRUE(ProductsManifest::registerProduct(juceName, paths({ { ProductsManifest::content, "/lib/" + name },
                                                                        { ProductsManifest::presets, "$content" } })));
        EXPECT_TRUE(ProductsManifest::isProductListed(juceName));
        const auto read = ProductsManifest::getProductPaths(juceName, false);
        // Without the full list, an entry gives three strings, with the content path at index 0
        // and the presets path at index 2.
        ASSERT_EQ(read.size(), 3);
        EXPECT_EQ(read[0].toStdString(), "/lib/" + name);
        EXPECT_EQ(read[2].toStdString(), "$content");
    }
    // One entry for each name: the first took the placeholder's place and none was merged into
    // another.
    EXPECT_EQ(names().size(), awkward.size());
}

TEST_F(ManifestTest, ReadingAndRemoving)
{
    ASSERT_TRUE(ProductsManifest::removeProduct("nobody")); // no file: nothing to do
    EXPECT_FALSE(ProductsManifest::exists());
    ASSERT_TRUE(ProductsManifest::registerProduct("A", {}));
    ASSERT_TRUE(ProductsManifest::removeProduct("A"));
    // Removing the last product leaves an empty array; the placeholder does not come back.
    EXPECT_TRUE(document().at("Products").empty());

    // Written by hand to hold what registration would not produce: the placeholder beside real
    // entries, two entries of one name, a "Paths" that is not an object, and the "VST" member,
    // which is not among the template's names.
    const json hand = { { "Products",
                          { { { "Name", "Empty" }, { "Paths", json::object() } },
                            { { "Name", "A" }, { "Paths", { { "Content", "/a1" }, { "VST", "/x/KILN.vst" } } } },
                            { { "Name", "A" }, { "Paths", { { "Content", "/a2" }, { "VST3_32", "/a2.vst3" } } } },
                            { { "Name", "B" }, { "Paths", "not an object" } },
                            { { "Name", "C" }, { "Paths", { { "VST", "KILN" } } } } } } };
    writeFile(manifest, hand.dump());
    EXPECT_TRUE(ProductsManifest::isProductListed("Z")) << "the placeholder matches any name";
    // The first "A" and "C" count, since their "VST" values contain KILN. The second "A" has no
    // such member, and the text in "B" is passed over without an error.
    EXPECT_EQ(ProductsManifest::countKilnProducts(), 2);
    // Entries of the same name are joined in file order: three strings from the first "A", then
    // three from the second.
    EXPECT_EQ(ProductsManifest::getProductPaths("A", false), juce::StringArray({ "/a1", "", "", "/a2", "", "" }));
    const auto full = ProductsManifest::getProductPaths("A", true);
    // The full list has 11 strings for each entry, so two entries give 22. Index 21 is the last
    // slot of the second one, VST3_32.
    ASSERT_EQ(full.size(), 22);
    EXPECT_EQ(full[21], "/a2.vst3");
    // An entry whose "Paths" is not an object adds nothing at all, not even empty strings.
    EXPECT_TRUE(ProductsManifest::getProductPaths("B", true).isEmpty());
    EXPECT_TRUE(ProductsManifest::getProductPaths("Empty", false).size() == 3) << "no special meaning here";

    ASSERT_TRUE(ProductsManifest::removeProduct("Z")); // not listed: the placeholder goes
    EXPECT_EQ(names(), (std::vector<std::string>{ "A", "A", "B", "C" }));
    // One call removes one entry, the first of that name. The "/a2" checked below shows that the
    // second "A" survived.
    ASSERT_TRUE(ProductsManifest::removeProduct("A"));
    EXPECT_EQ(names(), (std::vector<std::string>{ "A", "B", "C" }));
    EXPECT_EQ(document().at("Products").at(0).at("Paths").at("Content"), "/a2");

    // A file nested far deeper than any manifest counts as broken too (the framework's reader recurses per level).
    const auto deep = "{\"Products\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const std::string& broken : { std::string(), std::string("{\"Products\": ["), std::string("not json"), deep })
    {
        // The trace is cut to 40 characters because the nested text runs to more than 200,000.
        SCOPED_TRACE(broken.substr(0, 40));
        writeFile(manifest, broken);
        // Registration must fail on a file it cannot read, since writing would replace whatever
        // the user still has there. Removal reports success, as it does when there is no file.
        EXPECT_FALSE(ProductsManifest::registerProduct("A", {}));
        EXPECT_TRUE(ProductsManifest::removeProduct("A"));
        EXPECT_FALSE(ProductsManifest::isProductListed("A"));
        EXPECT_EQ(readFile(manifest), broken) << "left untouched";
    }
}

namespace
{
// Stands in for the file system's recursive removal: records each path and removes nothing, or fails.
std::mutex removedLock;
// Shared by the remover and the test, so both take removedLock to use it. It is global because the
// remover is a plain function pointer and can carry no state.
std::vector<std::string> removed;
bool removalFails = false;
// Has the shape of std::filesystem::remove_all with an error code: it returns a count and reports
// failure through ec. On success it claims one removed item and leaves ec as it was.
std::uintmax_t recordingRemover(const fs::path& path, std::error_code& ec)
{
    const std::lock_guard lock(removedLock);
    removed.push_back(path.string());
    if (removalFails)
        ec = std::make_error_code(std::errc::permission_denied);
    return removalFails ? 0 : 1;
}

// Puts the recording remover in place for the length of a scope. The hook and the list are global,
// so only one of these may exist at a time.
class RecordedRemovals
{
public:
    // The old list is cleared and the outcome chosen before the hook is set, so nothing from an
    // earlier test is mixed in.
    explicit RecordedRemovals(bool fail)
    {
        removed.clear();
        removalFails = fail;
        VACore::Filesystem::detail::setRemover(&recordingRemover);
    }
    ~RecordedRemovals() { VACore::Filesystem::detail::setRemover(nullptr); }
    // Returns a copy made under the lock, so the caller can look through it while removals go on.
    std::vector<std::string> paths() const
    {
        const std::lock_guard lock(removedLock);
        return removed;
    }
};

class UninstallTest : public ManifestTest
{
protected:
    fs::path location = tmp / "content";
    fs::path properties = settings / "Veltrane.properties";

    // The settings key is the title in lower case: "Glass" gives "glass", the name its settings
    // must have in the properties file.
    qwcore::OwnedLibrary library(const juce::String& title) const
    {
        qwcore::OwnedLibrary l;
        l.title_without_version_number = title;
        l.installation_folder = title;
        l.orvane_settings_key = title.toLowerCase();
        return l;
    }
    juce::File installLocation() const { return juce::File(juce::String(location.string())); }

    // Writes the entries directly, past registerProduct(), so a test can store whatever paths it
    // likes. The previous manifest is replaced.
    void writeManifest(const std::vector<json>& products) const
    {
        writeFile(manifest, json{ { "Products", products } }.dump());
    }
    json entry(const std::string& name, const json& pathsObject) const
    {
        return { { "Name", name }, { "Paths", pathsObject } };
    }
};
} // namespace

TEST_F(UninstallTest, RemovesTheRegisteredPartsTheEntryAndTheSettingsKey)
{
    writeFile(location / "Glass" / "Samples" / "a.veltrane", "x");
    writeFile(location / "Glass" / "Presets" / "p.preset", "x");
    writeFile(tmp / "home" / ".vst3" / "Glass.vst3" / "bin", "x");
    // Its name starts with the registered "Samples", so matching by prefix would wrongly take it
    // too.
    writeFile(location / "Glass" / "Samples Backup.txt", "not registered: stays");
    // The parts differ on purpose: Presets ends in a slash, and Patches was never created. The
    // missing one is logged as an error, yet the uninstall still returns true.
    writeManifest({ entry("Glass", { { "Content", (location / "Glass" / "Samples").string() },
                                     { "Presets", (location / "Glass" / "Presets/").string() },
                                     { "Patches", (location / "Glass" / "Patches").string() },
                                     { "VST3_64", (tmp / "home" / ".vst3" / "Glass.vst3").string() } }),
                    entry("Dust", { { "Content", "/elsewhere" } }) });
    writeFile(properties, R"({"glass": {"samples": ["/x"]}, "dust": {"samples": ["/y"]}})");

    // The pattern puts spdlog's one-letter level before the message, hence the "E " and "I " in
    // the expected lines.
    LogCapture log("%L %v");
    EXPECT_TRUE(ProductsManifest::uninstallProduct(library("Glass"), installLocation()));
    EXPECT_FALSE(fs::exists(location / "Glass" / "Samples"));
    EXPECT_FALSE(fs::exists(location / "Glass" / "Presets"));
    EXPECT_FALSE(fs::exists(tmp / "home" / ".vst3" / "Glass.vst3"));
    EXPECT_TRUE(fs::exists(location / "Glass" / "Samples Backup.txt"));
    EXPECT_TRUE(log.hasLine("E File not found - " + (location / "Glass" / "Patches").string())) << log.text();
    EXPECT_EQ(names(), (std::vector<std::string>{ "Dust" }));
    const auto map = qwcore::PropertiesMap(readFile(properties));
    EXPECT_EQ(map.entries().count("glass"), 0u);
    EXPECT_EQ(map.entries().count("dust"), 1u);
    EXPECT_TRUE(log.hasLine("I loading existing settings")) << log.text();
    EXPECT_TRUE(log.hasLine("I removing settings for glass")) << log.text();
}

// Both entries name KILN under "VST", so a second product still uses the shared parts. Content
// goes and Settings stays; the call returns false, and the entry and the settings key both remain.
TEST_F(UninstallTest, AKilnProductInUseByAnotherKeepsItsSharedParts)
{
    const auto kiln = [&](const std::string& name) {
        return entry(name, { { "Content", (location / name / "Content").string() },
                             { "Settings", (location / name / "Settings").string() },
                             { "VST", "/plugins/KILN " + name } });
    };
    for (const auto* name : { "Bells", "Reeds" })
    {
        fs::create_directories(location / name / "Content");
        fs::create_directories(location / name / "Settings");
    }
    writeManifest({ kiln("Bells"), kiln("Reeds") });
    writeFile(properties, R"({"bells": {"samples": ["/x"]}})");
    auto bells = library("Bells");
    bells.is_kiln = true;

    EXPECT_FALSE(ProductsManifest::uninstallProduct(bells, installLocation()));
    EXPECT_FALSE(fs::exists(location / "Bells" / "Content"));
    EXPECT_TRUE(fs::exists(location / "Bells" / "Settings")) << "a shared part";
    EXPECT_EQ(names(), (std::vector<std::string>{ "Bells", "Reeds" }));
    EXPECT_EQ(qwcore::PropertiesMap(readFile(properties)).entries().count("bells"), 1u);
}

TEST_F(UninstallTest, AnEditedManifestCannotSteerDeletionsOutside)
{
    // Nothing is really removed here, whatever the code under test asks for.
    RecordedRemovals removals(false);
    // The home folder lies inside the install location here: it is still never removed.
    const auto home = location / "home";
    // Being inside the install location is not enough to allow a deletion, so the home folder is
    // moved there to test its own rule.
    environment.set("HOME", home.string());
    fs::create_directories(home);
    writeFile(tmp / "outside" / "victim", "x");
    fs::create_directories(location / "Glass");
    // "Glass/link/victim" looks as if it were inside the library but resolves to the outside
    // folder, so comparing the path text alone would accept it.
    fs::create_directory_symlink(tmp / "outside", location / "Glass" / "link");
    writeFile(location / "Glass" / "Samples" / "a", "x");
    const std::vector<std::string> hostile = {
        "/etc",
        "/",
        home.string(),
        (home / ".").string(),
        (tmp / "home").string(),
        "/usr/../etc",
        (location / "Glass" / ".." / ".." / "outside").string(),
        (location / "Glass" / "link" / "victim").string(),
        (tmp / "outside" / "victim").string(),
        location.string(),
        "relative/path",
    };
    json pathsObject = json::object();
    // Eleven paths meet eleven members, so each path is stored. A twelfth would never reach the
    // manifest, and the log check below would fail for it.
    for (size_t i = 0; i < hostile.size() && i < std::size(members); ++i)
        pathsObject[members[i]] = hostile[i];
    writeManifest({ entry("Glass", pathsObject) });
    LogCapture log("%L %v");
    EXPECT_FALSE(ProductsManifest::uninstallProduct(library("Glass"), installLocation()));
    // The message is evaluated only when the check fails, and then the list has a first element.
    EXPECT_TRUE(removals.paths().empty()) << removals.paths().front();
    // The refusal must quote the path exactly as the manifest had it, so "/usr/../etc" is expected
    // unresolved.
    for (const auto& path : hostile)
        EXPECT_TRUE(log.hasLine("E Refusing to delete - " + path
                                + " - it is not inside the library's folder or a plug-in folder"))
            << path << "\n"
            << log.text();
    EXPECT_EQ(names(), (std::vector<std::string>{ "Glass" })) << "the entry stays after a refusal";
}

TEST_F(UninstallTest, OnlyTheMachineWidePluginFoldersGoToTheHelper)
{
    // The real helper on a socket of this test; the process's own removals fail, as they would for a
    // folder the user may not write.
    const auto socket = tmp / "run" / "QuarrowHelper.sock";
    // Replaces the dead socket from SetUp(). The LISTEN variables belong to systemd's socket
    // activation and are unset so that the helper does not inherit them from the session running
    // the tests.
    environment.set("VA_HELPER_SOCKET", socket.string())
        .set("VA_SYSTEM_LOG_DIR", (tmp / "logs").string())
        .set("VA_HELPER_CRASH_REPORTS_DIR", (tmp / "crash").string())
        .unset("LISTEN_FDS")
        .unset("LISTEN_PID");
    // The link gives the full path of this test program, which is what the helper is told to
    // allow.
    const auto self = fs::read_symlink("/proc/self/exe").string();
    testsupport::ChildProcess helper(QUARROW_HELPER_PATH,
                                     { QUARROW_HELPER_PATH, "--socket", socket.string(), "--allow-exe", self }, {},
                                     tmp / "helper.txt");
    // FAIL() leaves the test at once, so the uninstall never runs without a helper. The helper's
    // own output is added to the message.
    try
    {
        testsupport::HelperConnection listening(socket); // waits until the helper accepts
    }
    catch (const std::exception& e)
    {
        FAIL() << e.what() << "\n" << readFile(tmp / "helper.txt");
    }

    writeFile(tmp / "system" / "vst3" / "Glass.vst3" / "bin", "x");
    writeFile(location / "Glass" / "Samples" / "a", "x");
    writeManifest({ entry("Glass", { { "Content", (location / "Glass" / "Samples").string() },
                                     { "VST3_64", (tmp / "system" / "vst3" / "Glass.vst3").string() } }) });
    // The hook affects this process only. The helper is a separate process and really deletes, so
    // whatever disappears below was removed by it.
    RecordedRemovals removals(true);
    LogCapture log("%L %v");
    EXPECT_FALSE(ProductsManifest::uninstallProduct(library("Glass"), installLocation()));
    EXPECT_FALSE(fs::exists(tmp / "system" / "vst3" / "Glass.vst3")) << "removed by the helper";
    EXPECT_TRUE(fs::exists(location / "Glass" / "Samples")) << "never handed to the helper";
    EXPECT_TRUE(log.hasLine("E Failed to delete - " + (location / "Glass" / "Samples").string())) << log.text();
    EXPECT_EQ(names(), (std::vector<std::string>{ "Glass" }));

    // The helper is asked to shut down over its socket before the wait, which would otherwise face
    // a process that is still serving.
    VACore::PrivilegedHelper::XPCClient client(VACore::PrivilegedHelper::helperLabel, socket);
    VACore::PrivilegedHelper::Client::shutdown(client, 2000);
    helper.wait(5s);
}
