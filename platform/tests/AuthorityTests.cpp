/*
 * Checks how a process is identified by pid, start time and uid, and how polkit's replies become
 * answers. The plain tests read /proc and a socket pair, PolkitAuthorityTest puts a fake authority
 * on a private bus, and RealPolkitTest runs polkitd itself with its own policy and rules folders.
 * WaitingProcess supplies a live subject of another user, whose pid stays valid until its
 * destructor kills and reaps it.
 */
#include "platform/Authority.h"
#include "platform/tests/support/PrivatePolkit.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::AuthorisationAnswer;
using platform::AuthorisationSubject;
using platform::CancelFlag;
using platform::PolkitAuthority;
using testsupport::TempFolder;
using namespace std::chrono_literals;

namespace
{
// A process of another user that waits until it is killed: the subject of a question.
class WaitingProcess
{
public:
    // Forks a child that takes on the uid and sleeps, then polls its /proc status until the Uid
    // line shows that uid. The wait lasts at most 500 rounds of 10 ms, about 5 seconds.
    explicit WaitingProcess(uid_t uid)
    {
        pid = ::fork();
        if (pid == 0)
        {
            // The group ids change first, because a process that has given up root may no longer
            // change them. With the caller's own uid the step is skipped, so that use needs no
            // root. _exit keeps the child from running the test program's exit handlers.
            if (uid != ::geteuid() && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
                ::_exit(2);
            for (;;)
                ::pause();
        }
        // Its credentials are those of the child only once it has dropped them.
        for (int i = 0; i < 500; ++i)
        {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("Uid:", 0) == 0 && line.find(std::to_string(uid)) != std::string::npos)
                    return;
            std::this_thread::sleep_for(10ms);
        }
    }
    // SIGKILL ends the endless pause loop. Until waitpid reaps the child its pid stays taken, so a
    // subject made from it cannot come to mean another process.
    ~WaitingProcess()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Reads the start time anew on each call, so the child must still be present in /proc. The uid
    // is the caller's statement and is not looked up.
    AuthorisationSubject subject(uid_t uid) const { return { pid, *platform::processStartTime(pid), uid }; }

    pid_t pid = -1;
};

// A second, separate reading of the start time to compare processStartTime with. The pid must name
// an existing process; 0 means the line had fewer than 22 fields.
std::uint64_t startTimeFromStat(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // Field 2, the command name, may itself hold spaces and brackets, so splitting begins after
    // the last ')'. In "12 (a) b) S 1" the text left is "S 1", and "S" is field 3, where the count
    // starts.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int number = 3; fields >> field; ++number)
        if (number == 22)
            return std::stoull(field);
    return 0;
}
} // namespace

TEST(AuthorityTest, StartTimeIsField22OfStat)
{
    const auto own = platform::processStartTime(::getpid());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(*own, startTimeFromStat(::getpid()));
    EXPECT_GT(*own, 0u);

    WaitingProcess child(::geteuid());
    const auto childStart = platform::processStartTime(child.pid);
    ASSERT_TRUE(childStart.has_value());
    // Start times are counted in clock ticks, so a child forked at once can share its parent's
    // value; hence not strictly greater.
    EXPECT_GE(*childStart, *own) << "started after this process";

    // Neither 0 nor 999999999, which lies above the largest pid Linux hands out, names a process.
    EXPECT_FALSE(platform::processStartTime(0).has_value());
    EXPECT_FALSE(platform::processStartTime(999999999).has_value());
}

TEST(AuthorityTest, SubjectOfASocketPeer)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::string why;
    // Both ends of the pair belong to this process, so its own pid and uid are the true peer.
    const auto subject = platform::peerSubject(pair[0], ::getpid(), ::geteuid(), why);
    ASSERT_TRUE(subject.has_value()) << why;
    EXPECT_EQ(subject->pid, ::getpid());
    EXPECT_EQ(subject->uid, ::geteuid());
    EXPECT_EQ(subject->startTime, startTimeFromStat(::getpid()));

    // The process named runs as another uid than the socket says: refused.
    EXPECT_FALSE(platform::peerSubject(pair[0], ::getpid(), ::geteuid() + 1, why).has_value());
    EXPECT_NE(why.find("now runs as uid"), std::string::npos) << why;

    // The peer has ended (its pid names no process any more).
    why.clear();
    EXPECT_FALSE(platform::peerSubject(pair[0], 999999999, ::geteuid(), why).has_value());
    EXPECT_EQ(why, "the process has ended");
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(AuthorityTest, CancelFlagStaysSet)
{
    CancelFlag flag;
    EXPECT_FALSE(flag.isCancelled());
    flag.cancel();
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_TRUE(flag.isCancelled()) << "reading it does not clear it";
}

// PolkitAuthority against a stand-in for polkit on a private bus: what it sends and how it reads each answer.
class PolkitAuthorityTest : public ::testing::Test
{
protected:
    // Execute permission without read lets other users pass through the folder to paths below it
    // but not list it. The bus was already created with the fixture, so its failure text is ready
    // here and turns into a skip.
    void SetUp() override
    {
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (!bus.failure.empty())
            GTEST_SKIP() << bus.failure;
    }

    TempFolder tmp;
    // Declared after tmp because its path is built from it; destruction runs in reverse, so the
    // bus goes before its folder.
    testsupport::PrivateSystemBus bus{ tmp / "bus" };
};

TEST_F(PolkitAuthorityTest, AsksForTheProcessAndReadsEachAnswer)
{
    testsupport::FakePolkitAuthority fake(bus.address);
    PolkitAuthority authority(bus.address);
    CancelFlag cancel;
    // The uid differs from that of a test run by root or an ordinary user, so finding 65534 at the
    // fake shows that the subject's uid is sent and not the caller's.
    const AuthorisationSubject subject{ ::getpid(), *platform::processStartTime(::getpid()), 65534 };

    using Reply = testsupport::FakePolkitAuthority::Reply;
    // Only an outright authorisation grants. A challenge, meaning that authentication would still
    // be needed, counts as denied, while a closed dialog and a failed call keep answers of their
    // own.
    const std::pair<Reply, AuthorisationAnswer> cases[] = {
        { Reply::authorised, AuthorisationAnswer::granted },  { Reply::challenge, AuthorisationAnswer::denied },
        { Reply::notAllowed, AuthorisationAnswer::denied },   { Reply::dismissed, AuthorisationAnswer::dismissed },
        { Reply::failure, AuthorisationAnswer::unavailable },
    };
    for (const auto& [reply, expected] : cases)
    {
        fake.answer = reply;
        const auto result = authority.check(subject, "com.example.action", true, cancel);
        EXPECT_EQ(result.answer, expected) << platform::answerName(result.answer) << ": " << result.detail;
    }
    fake.answer = Reply::failure;
    EXPECT_NE(authority.check(subject, "com.example.action", true, cancel).detail.find("is not registered"),
              std::string::npos);

    const auto calls = fake.calls();
    // Five questions from the table and one for the error text make six. The list is a copy, so
    // the later question without interaction is read through a new call.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, "unix-process");
    EXPECT_EQ(calls[0].pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(calls[0].startTime, subject.startTime);
    EXPECT_EQ(calls[0].uid, 65534);
    EXPECT_EQ(calls[0].action, "com.example.action");
    EXPECT_EQ(calls[0].flags, 1u) << "AllowUserInteraction";
    EXPECT_FALSE(calls[0].cancellationId.empty());
    // Withdrawing a question names it by this id, so two questions with the same id could not be
    // told apart.
    EXPECT_NE(calls[0].cancellationId, calls[1].cancellationId);

    authority.check(subject, "com.example.action", false, cancel);
    EXPECT_EQ(fake.calls().back().flags, 0u);
}

TEST_F(PolkitAuthorityTest, AWithdrawnQuestionIsCancelledAtPolkit)
{
    testsupport::FakePolkitAuthority fake(bus.address);
    fake.answer = testsupport::FakePolkitAuthority::Reply::hold;
    PolkitAuthority authority(bus.address);
    CancelFlag cancel;
    const AuthorisationSubject subject{ ::getpid(), *platform::processStartTime(::getpid()), 65534 };

    platform::AuthorisationResult result;
    // check blocks until there is an answer, and the fake holds its reply back, so the question is
    // asked on a thread of its own. The result may be read only after the join.
    std::thread asking([&] { result = authority.check(subject, "com.example.action", true, cancel); });
    // Waits up to 5 seconds for the question to arrive at the fake. Cancelling sooner could stop
    // it before it was sent, and then there would be nothing to withdraw.
    for (int i = 0; i < 500 && fake.calls().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(fake.calls().size(), 1u);
    cancel.cancel();
    asking.join();
    EXPECT_EQ(result.answer, AuthorisationAnswer::cancelled);
    // Exactly one withdrawal, carrying the id under which the question was asked.
    EXPECT_EQ(fake.withdrawn(), std::vector<std::string>{ fake.calls()[0].cancellationId });

    // A question that gets no answer in time is withdrawn too, and fails closed.
    PolkitAuthority impatient(bus.address, 300ms);
    // Nobody sets this flag, so only the 300 ms limit can end the question.
    CancelFlag never;
    const auto start = std::chrono::steady_clock::now();
    const auto late = impatient.check(subject, "com.example.action", true, never);
    EXPECT_EQ(late.answer, AuthorisationAnswer::unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // One withdrawal came from the cancelled question, the second from the one that ran out of
    // time.
    EXPECT_EQ(fake.withdrawn().size(), 2u);
}

TEST_F(PolkitAuthorityTest, WithoutPolkitEveryQuestionFailsClosed)
{
    CancelFlag cancel;
    const AuthorisationSubject subject{ ::getpid(), *platform::processStartTime(::getpid()), 65534 };

    // A bus without polkit on it.
    const auto noPolkit = PolkitAuthority(bus.address).check(subject, "com.example.action", true, cancel);
    // "unavailable" keeps a missing service apart from polkit's own refusal, which is "denied".
    EXPECT_EQ(noPolkit.answer, AuthorisationAnswer::unavailable);
    EXPECT_EQ(noPolkit.detail, "polkit is not running on the system bus");

    // No bus at all.
    const auto noBus = PolkitAuthority("unix:path=" + (tmp / "nothing-here").string())
                           .check(subject, "com.example.action", true, cancel);
    EXPECT_EQ(noBus.answer, AuthorisationAnswer::unavailable);
    EXPECT_NE(noBus.detail.find("no system bus"), std::string::npos) << noBus.detail;

    // Withdrawn before it was asked.
    cancel.cancel();
    // The same bus gave "unavailable" above, so "cancelled" shows that the flag takes precedence
    // over the missing service.
    EXPECT_EQ(PolkitAuthority(bus.address).check(subject, "com.example.action", true, cancel).answer,
              AuthorisationAnswer::cancelled);
}

// The real polkitd, with the helper's own actions: its defaults and what an administrator's rules make of
// them. Skipped, with the reason, where polkitd cannot run.
class RealPolkitTest : public ::testing::Test
{
protected:
    // Both ids go into the policy text below, and the rules in the last test spell them out again,
    // so the places must change together.
    static constexpr const char* writeAction = "com.veltraneaudio.helper.write";
    static constexpr const char* updateAction = "com.veltraneaudio.helper.install-update";

    // Called from the test body because each test brings its own rules. GTEST_SKIP returns from
    // this function only, so the caller must look at IsSkipped() before it uses bus or polkitd,
    // which may still be null.
    void start(const std::string& rules)
    {
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (::geteuid() != 0)
            GTEST_SKIP() << "polkitd and processes of other users need root";
        fs::create_directories(tmp / "actions");
        fs::create_directories(tmp / "rules");
        bus = std::make_unique<testsupport::PrivateSystemBus>(tmp / "bus");
        // The policy text the install step writes (vacore) is checked by the helper's own tests; here the
        // same two actions, so that this module does not depend on vacore.
        std::ofstream(tmp / "actions" / "com.veltraneaudio.helper.policy") << policy();
        // Without rules no file is written and the policy's defaults decide alone.
        if (!rules.empty())
            std::ofstream(tmp / "rules" / "50-test.rules") << rules;
        // Comes last: it needs the bus, and the temporary file streams have closed by now, so
        // polkitd finds complete files.
        polkitd =
            std::make_unique<testsupport::PrivatePolkitd>(*bus, tmp / "actions", tmp / "rules", tmp / "polkitd.log");
        if (!polkitd->failure.empty())
            GTEST_SKIP() << polkitd->failure;
    }

    // Both actions refuse everyone outside an active local session and ask for an administrator
    // inside one. A background process of the test therefore gets "no" unless a rule says
    // otherwise.
    static std::string policy()
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<policyconfig>\n";
        for (auto id : { writeAction, updateAction })
            text += std::string("  <action id=\"") + id + "\">\n    <description>test</description>\n"
                    + "    <message>test</message>\n    <defaults><allow_any>no</allow_any>"
                    + "<allow_inactive>no</allow_inactive><allow_active>auth_admin_keep</allow_active></defaults>\n"
                    + "  </action>\n";
        return text + "</policyconfig>\n";
    }

    TempFolder tmp;
    std::unique_ptr<testsupport::PrivateSystemBus> bus;
    // Destroyed first, so polkitd goes while its bus and folders still exist.
    std::unique_ptr<testsupport::PrivatePolkitd> polkitd;
};

TEST_F(RealPolkitTest, DefaultsRefuseAUserWithoutAnActiveSession)
{
    start("");
    if (IsSkipped())
        return;
    WaitingProcess user(65534);
    PolkitAuthority authority(bus->address);
    CancelFlag cancel;
    // Interaction is allowed here, yet the child belongs to no active session, so the defaults
    // refuse without asking.
    const auto result = authority.check(user.subject(65534), writeAction, true, cancel);
    EXPECT_EQ(result.answer, AuthorisationAnswer::denied) << result.detail;

    const auto unknown = authority.check(user.subject(65534), "com.veltraneaudio.helper.unknown", true, cancel);
    // polkit answers an unregistered action with an error and not with a decision, hence
    // "unavailable" and not "denied".
    EXPECT_EQ(unknown.answer, AuthorisationAnswer::unavailable) << unknown.detail;
}

TEST_F(RealPolkitTest, RulesGrantOrAskAndADismissedDialogIsReported)
{
    // The rules go by user name, so uid 65534 must be called "nobody" on the machine. The write
    // action is granted outright; the update action asks for the user's own password.
    start("polkit.addRule(function(action, subject) {\n"
          "    if (subject.user == \"nobody\" && action.id == \"com.veltraneaudio.helper.write\")\n"
          "        return polkit.Result.YES;\n"
          "    if (subject.user == \"nobody\" && action.id == \"com.veltraneaudio.helper.install-update\")\n"
          "        return polkit.Result.AUTH_SELF;\n"
          "});\n");
    if (IsSkipped())
        return;
    WaitingProcess user(65534);
    PolkitAuthority authority(bus->address);
    CancelFlag cancel;

    const auto granted = authority.check(user.subject(65534), writeAction, true, cancel);
    EXPECT_EQ(granted.answer, AuthorisationAnswer::granted) << granted.detail;

    // Authentication needed, and no agent to ask it of.
    const auto noAgent = authority.check(user.subject(65534), updateAction, true, cancel);
    // No dialog was shown, so this is a denial and not a dismissal. The question must come before
    // the agent below exists, or the agent would receive it.
    EXPECT_EQ(noAgent.answer, AuthorisationAnswer::denied) << noAgent.detail;
    EXPECT_NE(noAgent.detail.find("authentication is required"), std::string::npos) << noAgent.detail;

    // An agent for that process, whose user closes the dialog.
    testsupport::DismissingAgent agent(bus->address, user.subject(65534));
    ASSERT_EQ(agent.failure, "");
    const auto dismissed = authority.check(user.subject(65534), updateAction, true, cancel);
    EXPECT_EQ(dismissed.answer, AuthorisationAnswer::dismissed) << dismissed.detail;
    EXPECT_EQ(agent.dialogs(), 1);

    // Without interaction the agent is not asked.
    const auto quiet = authority.check(user.subject(65534), updateAction, false, cancel);
    EXPECT_EQ(quiet.answer, AuthorisationAnswer::denied) << quiet.detail;
    // Still the 1 from the dismissed question: no second dialog was opened.
    EXPECT_EQ(agent.dialogs(), 1);

    // A subject whose start time does not match its pid (a reused pid) is not the process polkit is asked
    // about.
    auto stale = user.subject(65534);
    // One tick is enough to mean another process. The write action was granted to the true subject
    // above, so the changed start time alone explains why it is not granted here.
    stale.startTime -= 1;
    EXPECT_NE(authority.check(stale, writeAction, true, cancel).answer, AuthorisationAnswer::granted);
}
