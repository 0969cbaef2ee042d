// Faults injected into a whole install through the core: a killed process, a damaged or stalled delivery,
// a full disk and a hostile archive. Each run must end clearly and lose nothing that was already sound.
#include "qwcore/app/tests/e2e/EndToEnd.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

using namespace e2e;

namespace
{
std::string partKey(int part) { return "/content/203/51/" + std::to_string(part) + ".part"; }

std::vector<json> deliveriesOf(const Rig& run, const std::string& key)
{
    std::vector<json> found;
    for (const auto& request : run.deliveries(203))
        if (request.at("path") == key)
            found.push_back(request);
    return found;
}

void expectDrumsInstalledAt(const Rig& run, const fs::path& location)
{
    EXPECT_EQ(treeDigests(location / "Slate Drums/Slate Drums"),
              treeDigests(run.store.dataFolder() / "content/Slate Drums"));
}

// Installs the drums at `drive` with one driver, expecting success.
void installDrums(Rig& run, const fs::path& drive)
{
    fs::create_directories(drive);
    auto core = run.startDriver();
    core->signIn(run.store.port());
    ASSERT_EQ(core->ok({ { "op", "locate" }, { "id", drums }, { "path", drive.string() } }).at("status"), 1);
    core->ok({ { "op", "download" }, { "id", drums } });
    const auto end = core->ok({ { "op", "wait" }, { "id", drums }, { "until", "end" } });
    ASSERT_EQ(phaseOf(end), 7) << end.dump() << testsupport::readFile(run.settingsFolder() / "qw.log");
    EXPECT_EQ(core->quit(), 0);
    expectDrumsInstalledAt(run, drive);
}
} // namespace

// Killed in the middle of the download, started again: the parts that were whole stay, the one cut off
// is resumed where it ended, and the library completes.
TEST(Faults, AKilledCoreStartedAgainKeepsWhatItHadAndCompletes)
{
    Rig run(DataSet{ .bytesPerSecond = 1 << 20 });
    run.startHelper();
    const auto drive = run.root / "user/Drive";
    fs::create_directories(drive);
    const auto library = drive / "Slate Drums";

    std::map<int, std::uintmax_t> onDisk; // part position -> length at the kill
    {
        auto core = run.startDriver();
        core->signIn(run.store.port());
        ASSERT_EQ(core->ok({ { "op", "locate" }, { "id", drums }, { "path", drive.string() } }).at("status"), 1);
        core->ok({ { "op", "download" }, { "id", drums } });
        const auto midway = core->ok(
            { { "op", "wait" }, { "id", drums }, { "until", "bytes" }, { "bytes", 1300000 }, { "timeout", 120 } });
        ASSERT_TRUE(midway.at("held").get<bool>()) << midway.dump();
        core->kill();
    }
    const auto deliveredBefore = run.deliveries(203).size();
    int whole = 0;
    for (int position = 0; position < 12; ++position)
    {
        const auto part = library / ("Slate Drums.zip." + std::to_string(position) + ".part");
        if (!fs::exists(part))
            continue;
        onDisk[position] = fs::file_size(part);
        const auto delivered = run.generatedFile(203, 51, std::to_string(position) + ".part");
        if (onDisk[position] == fs::file_size(delivered))
        {
            EXPECT_EQ(md5Hex(part), md5Hex(delivered)) << position;
            ++whole;
        }
    }
    ASSERT_GE(whole, 3) << "the kill came later than planned";

    installDrums(run, drive);

    const auto all = run.deliveries(203);
    const std::vector<json> after(all.begin() + static_cast<long>(deliveredBefore), all.end());
    for (const auto& [position, length] : onDisk)
    {
        const auto size = fs::file_size(run.generatedFile(203, 51, std::to_string(position) + ".part"));
        std::vector<json> again;
        for (const auto& request : after)
            if (request.at("path") == partKey(position))
                again.push_back(request);
        if (length == size)
            EXPECT_TRUE(again.empty()) << "part " << position << " was whole and was fetched again";
        else if (length > 0)
        {
            ASSERT_FALSE(again.empty()) << position;
            EXPECT_EQ(again.front().value("range", ""), "bytes=" + std::to_string(length) + "-") << position;
        }
    }
}

// A part damaged on its way is found by its checksum and fetched again; only that part.
TEST(Faults, APartDamagedByTheServerIsDetectedAndFetchedAgain)
{
    Rig run;
    injectFaults(run.store.dataFolder(), { { partKey(4).substr(1), { { "corrupt", 1 } } } });
    run.startHelper();
    installDrums(run, run.root / "user/Drive");

    const auto damaged = deliveriesOf(run, partKey(4));
    ASSERT_EQ(damaged.size(), 2u);
    EXPECT_EQ(damaged[0].value("fault", ""), "corrupt");
    EXPECT_TRUE(damaged[1].at("fault").is_null());
    EXPECT_EQ(deliveriesOf(run, partKey(3)).size(), 1u);
    const auto log = testsupport::readFile(run.settingsFolder() / "qw.log");
    EXPECT_NE(log.find("actual checksum"), std::string::npos);
}

// A delivery that stops sending is given up after the transfer time-out and resumed from where it stopped.
TEST(Faults, AStalledDeliveryTimesOutAndTheDownloadRecovers)
{
    Rig run;
    injectFaults(run.store.dataFolder(), { { partKey(2).substr(1), { { "stall", 120 }, { "after_bytes", 100000 } } } });
    run.startHelper();
    installDrums(run, run.root / "user/Drive");

    const auto stalled = deliveriesOf(run, partKey(2));
    ASSERT_EQ(stalled.size(), 2u);
    EXPECT_EQ(stalled[0].value("fault", ""), "stall");
    EXPECT_EQ(stalled[1].value("range", ""), "bytes=100000-");
    // Asked again after the transfer time-out and the pause after a failure, long before the server let go.
    EXPECT_LT(stalled[1].at("time").get<double>() - stalled[0].at("time").get<double>(), 90.0);
}

// The disk fills in the middle of a download: the run fails with a text saying so, the settings and the
// registry on that disk stay whole, and once there is room again the library completes.
TEST(Faults, AFullDiskFailsClearlyAndKeepsTheSettingsAndTheRegistryWhole)
{
    REQUIRE_ROOT("to mount a small tmpfs");
    Rig run(DataSet{ .bytesPerSecond = 1 << 20, .drumsBytes = 6 << 20 });
    const auto disk = run.root / "disk";
    fs::create_directories(disk);
    // Extraction keeps 64 MiB free: the disk has a little more than that besides the content.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=80m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount
    {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{ disk };

    run.startHelper();
    const auto settings = disk / "Settings";
    const auto drive = disk / "Drive";
    fs::create_directories(drive);
    auto core = run.startDriver(::geteuid(), { "VA_SETTINGS_DIR=" + settings.string() });
    core->signIn(run.store.port());
    ASSERT_EQ(core->ok({ { "op", "locate" }, { "id", choir }, { "path", drive.string() } }).at("status"), 1);
    core->ok({ { "op", "download" }, { "id", choir } });
    ASSERT_EQ(phaseOf(core->ok({ { "op", "wait" }, { "id", choir }, { "until", "end" } })), 7);
    const auto settingsBefore = testsupport::readFile(settings / "qw.conf");
    const auto registryBefore = testsupport::readFile(settings / "Veltrane.properties");
    ASSERT_NE(registryBefore.find("cinder-choir"), std::string::npos);

    ASSERT_EQ(core->ok({ { "op", "locate" }, { "id", drums }, { "path", drive.string() } }).at("status"), 1);
    core->ok({ { "op", "download" }, { "id", drums } });
    ASSERT_TRUE(
        core->ok({ { "op", "wait" }, { "id", drums }, { "until", "bytes" }, { "bytes", 500000 }, { "timeout", 120 } })
            .at("held")
            .get<bool>());
    // Fill what is left.
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(1 << 16, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }
    struct statvfs space = {};
    ASSERT_EQ(::statvfs(disk.c_str(), &space), 0);
    ASSERT_LT(space.f_bavail * space.f_bsize, 65536u);

    const auto failed = core->ok({ { "op", "wait" }, { "id", drums }, { "until", "end" }, { "timeout", 180 } });
    ASSERT_EQ(phaseOf(failed), 8) << failed.dump();
    const auto text = failed.at("status").at("longText").get<std::string>();
    EXPECT_FALSE(text.empty());
    // A settings write on the full disk fails and keeps the file as it was.
    core->send({ { "op", "proxy" }, { "username", "someone" }, { "password", proxyPassword } });
    EXPECT_EQ(testsupport::readFile(settings / "qw.conf"), settingsBefore);
    EXPECT_EQ(testsupport::readFile(settings / "Veltrane.properties"), registryBefore);
    EXPECT_NO_THROW(json::parse(settingsBefore));
    EXPECT_NO_THROW(json::parse(registryBefore));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(settings))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) {
        return n.find("tmp") != std::string::npos || n.find("bad") != std::string::npos;
    })) << ::testing::PrintToString(names);

    // Room again: the same library completes, keeping the parts it had.
    fs::remove(disk / "filler");
    const auto deliveredBefore = run.deliveries(203).size();
    core->ok({ { "op", "download" }, { "id", drums } });
    const auto end = core->ok({ { "op", "wait" }, { "id", drums }, { "until", "end" } });
    ASSERT_EQ(phaseOf(end), 7) << end.dump();
    EXPECT_LT(run.deliveries(203).size() - deliveredBefore, 24u) << "not every part was fetched again";
    EXPECT_EQ(core->quit(), 0);
    expectDrumsInstalledAt(run, drive);
    EXPECT_NO_THROW(json::parse(testsupport::readFile(settings / "qw.conf")));
    const auto registry = json::parse(testsupport::readFile(settings / "Veltrane.properties"));
    EXPECT_TRUE(registry.contains("cinder-choir"));
    EXPECT_TRUE(registry.contains("slate-drums"));
}

// An archive with a link out of its folder, a file written through the link, a name climbing out and an
// absolute name: refused, and nothing outside the library folder is touched.
TEST(Faults, AHostileArchiveIsRefusedAndNothingOutsideItsFolderIsTouched)
{
    Rig run;
    run.startHelper();
    const auto drive = run.root / "user/Drive";
    fs::create_directories(drive);
    const auto outside = run.store.dataFolder() / "outside";
    const auto before = treeDigests(run.root.path());

    auto core = run.startDriver();
    core->signIn(run.store.port());
    ASSERT_EQ(core->ok({ { "op", "locate" }, { "id", harp }, { "path", drive.string() } }).at("status"), 1);
    core->ok({ { "op", "download" }, { "id", harp } });
    const auto end = core->ok({ { "op", "wait" }, { "id", harp }, { "until", "idle" } });
    ASSERT_TRUE(end.at("held").get<bool>()) << end.dump();
    EXPECT_FALSE(end.at("status").at("installed").get<bool>()) << end.dump();
    EXPECT_EQ(core->quit(), 0);
    const auto log = testsupport::readFile(run.settingsFolder() / "qw.log");
    EXPECT_NE(log.find("Unzip Error: "), std::string::npos) << log;

    EXPECT_TRUE(fs::is_empty(outside)) << "written through the link or by absolute name";
    for (const auto& entry : fs::recursive_directory_iterator(run.root.path()))
    {
        const auto name = entry.path().filename().string();
        EXPECT_NE(name, "climbed.txt") << entry.path();
        EXPECT_NE(name, "absolute.txt") << entry.path();
        EXPECT_NE(name, "pwned.txt") << entry.path();
        if (entry.is_symlink())
            ADD_FAILURE() << "a link was made: " << entry.path();
    }
    // The archive was not taken for installed: nothing registered, no finished install reported.
    EXPECT_TRUE(run.storeCalls("finishLibraryInstall").empty());
    if (fs::exists(run.propertiesFile()))
    {
        EXPECT_FALSE(run.properties().contains("hostile-harp"));
    }
    // Outside the library folder, only the core's own files changed.
    auto after = treeDigests(run.root.path());
    for (const auto& [path, digest] : before)
    {
        if (path.rfind("user/", 0) != 0 && path.rfind("system-logs/", 0) != 0 && path.rfind("driver-", 0) != 0
            && path != "helper-output.txt")
        {
            EXPECT_EQ(after[path], digest) << path;
        }
    }
}
