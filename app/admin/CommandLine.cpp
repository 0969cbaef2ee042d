/*
 * Carries out a run from the command line: it reads the options, signs in and, for an admin,
 * stages a library folder and uploads it if asked to. runCommandLine blocks its own thread while
 * the hello and login callbacks fill in a shared sign-in record, and only then hands the options
 * on. The upload runs inside the callback given to the staging job, so its result feeds back into
 * the staging. Success or failure travels back as a bool, while the text for the user goes out
 * through one locked print function.
 */
#include "app/admin/CommandLine.h"

#include "app/admin/AmazonS3Core.h"
#include "qwcore/admin/PreparePayload.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace
{
// The sign-in waits for the hello and login callbacks, which run on the core's pool threads. `finished` is
// set under the lock before the wake-up, so a wake-up that comes before the wait, or a spurious one, neither
// hangs nor ends the wait early. A job that throws never calls its callback: CommandLine::jobFailed ends the
// wait instead.
struct SignIn
{
    std::mutex lock;
    std::condition_variable changed;
    // Both stay false until a server answer sets them, so a wait ended early reads as a failed
    // sign-in.
    bool helloSucceeded = false;
    bool loginSucceeded = false;
    bool finished = false;

    // May be called more than once, for instance by a callback after jobFailed; the flag simply
    // stays set.
    void finish()
    {
        {
            std::lock_guard guard(lock);
            finished = true;
        }
        // Called after the lock is released, so the woken thread does not run straight into it.
        changed.notify_all();
    }
};

juce::String dropQuotes(juce::String value)
{
    // A closing quote is looked for only after an opening one, and the two need not be of the same
    // kind. Quotes inside the value stay, and the trim at the end also takes spaces that stood
    // just inside the quotes.
    if (value.startsWithChar('"') || value.startsWithChar('\''))
    {
        value = value.substring(1);
        if (value.endsWithChar('"') || value.endsWithChar('\''))
            value = value.dropLastCharacters(1);
    }
    return value.trim();
}

// An optional sign and the leading digits after leading white space; no digits read as 0.
juce::int64 leadingInteger(const juce::String& text)
{
    const auto trimmed = text.trimStart();
    auto digits = trimmed;
    bool negative = false;
    if (digits.startsWithChar('+') || digits.startsWithChar('-'))
    {
        negative = digits.startsWithChar('-');
        digits = digits.substring(1);
    }
    juce::int64 value = 0;
    // Stops at the first character that is not a digit, the terminator included, so "12abc" reads
    // as 12.
    for (auto p = digits.getCharPointer(); juce::CharacterFunctions::isDigit(*p); ++p)
    {
        const auto digit = static_cast<juce::int64>(*p - '0');
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a next digit of 7 still fits and gives the largest value, while an 8
        // returns the limit instead. A negative number ending in that 8 is exactly the lower
        // limit.
        if (value > (std::numeric_limits<juce::int64>::max() - digit) / 10)
            return negative ? std::numeric_limits<juce::int64>::min() : std::numeric_limits<juce::int64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

const juce::String rule("=======================================");

// The sign-in now waiting, for jobFailed.
std::mutex waitingLock;
// Weak, so that this global does not prolong a sign-in: once the run and its callbacks have let
// go, jobFailed finds nothing to end.
std::weak_ptr<SignIn> waiting;

void setWaiting(const std::shared_ptr<SignIn>& signIn)
{
    std::lock_guard guard(waitingLock);
    waiting = signIn;
}
} // namespace

void CommandLine::jobFailed()
{
    // A strong reference is taken under waitingLock and used after its release. The record cannot
    // vanish in between, and finish() takes its own lock with this one already free.
    std::shared_ptr<SignIn> signIn;
    {
        std::lock_guard guard(waitingLock);
        signIn = waiting.lock();
    }
    if (signIn)
        signIn->finish(); // neither flag is set: the run fails
}

void CommandLine::printLine(const juce::String& line)
{
    // One lock for all threads, since the callbacks print from theirs. The line and its newline go
    // out in a single locked write, so two lines cannot mix.
    static std::mutex lock;
    const auto text = line.toStdString() + "\n";
    std::lock_guard guard(lock);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed per line, so that progress shows at once even when the output is a pipe or a file.
    std::fflush(stdout);
}

void CommandLine::printUsage()
{
    printLine("Usage :");
    printLine("VeltraneAudio --commandLine --email=staff@example.com --password=secret "
              "--preparePayload=\"/path/to/Library Folder\"");
    printLine("");
    printLine("Arguments :");
    printLine("--email : Users email address for login");
    printLine("--password : Users password for login");
    printLine("--preparePayload : A path to a payload to be staged in the backend");
    printLine("--ignoreDeleted : Ignore deleted content for payload");
    printLine("--libraryId : Integer library id for the library");
    printLine("--versionNumber : String version number for the given library i.e. 1.0.25");
    printLine(
        "--upload : If app should upload to S3 server after preparing payload (A bool value of 'true' or 'false')");
}

void CommandLine::parseOptions(const juce::StringArray& args, Options& options)
{
    for (const auto& argument : args)
    {
        // Only the first "=" splits, so "--password=a=b" keeps "a=b" as its value. An argument
        // without one is stored with an empty value: contains() finds it, which is enough for
        // --help, but a bare --upload does not equal "true".
        const auto equals = argument.indexOfChar('=');
        if (equals < 0)
            options.set(argument, {});
        else
            options.set(argument.substring(0, equals).trim(), dropQuotes(argument.substring(equals + 1)));
    }
}

juce::String CommandLine::absoluteFolder(const juce::String& text)
{
    auto path = text.toStdString();
    // Only "~" alone or before a slash stands for the home folder; "~name" is left as an ordinary
    // relative path. With HOME as "/home/a", "~/Lib" becomes "/home/a/Lib".
    if (path == "~" || path.rfind("~/", 0) == 0)
    {
        const char* home = std::getenv("HOME");
        path = std::string(home != nullptr ? home : "") + path.substr(1);
    }
    std::filesystem::path folder(path);
    if (folder.is_relative())
        folder = std::filesystem::current_path() / folder;
    // Works on the text alone: "/a/./b/../c" becomes "/a/c" without looking at the disk, so
    // symbolic links are not followed and the folder need not exist.
    auto normal = folder.lexically_normal().string();
    // A trailing slash is removed, except from "/" itself. uploadToS3 relies on this: the part of
    // a file's path after the folder then begins with "/", which separates it from the key prefix.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return juce::String::fromUTF8(normal.c_str());
}

juce::String CommandLine::percentage(std::uint64_t done, std::uint64_t total)
{
    // Converted to double before dividing, so 1 of 3 gives "33.33" and not 0. A total of 0 counts
    // as complete.
    const double share = total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total);
    return juce::String(share, 2);
}

bool CommandLine::runCommandLine(const juce::StringArray& args, QuarrowInterface& core, std::istream& input)
{
    Options options;
    parseOptions(args, options);
    if (options.contains("--help"))
    {
        printUsage();
        return true;
    }
    if (!options.contains("--email"))
    {
        printLine("Error: No email/username provided");
        return false;
    }
    if (!options.contains("--password"))
    {
        printLine("Error: No password provided");
        return false;
    }
    const auto email = options["--email"];
    auto password = options["--password"];
    // A password of "-" stands for one line read from the input. That line is taken as it is,
    // without the unquoting and trimming an argument gets; only a carriage return left by a
    // Windows line end is removed.
    if (password == "-")
    {
        std::string line;
        std::getline(input, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        password = juce::String::fromUTF8(line.c_str(), static_cast<int>(line.size()));
    }

    // Shared with the callbacks, so that one arriving after an early return still has its objects.
    auto signIn = std::make_shared<SignIn>();
    // Registered before hello starts, because a job that fails at once must already find the
    // sign-in to end; otherwise the wait below would go on for good.
    setWaiting(signIn);
    try
    {
        // The core is captured by reference and must outlive the callback; the email and password
        // are copies.
        core.hello([signIn, &core, email, password](qwcore::HelloResponse hello) {
            {
                std::lock_guard guard(signIn->lock);
                signIn->helloSucceeded = hello.success;
            }
            if (!hello.success)
            {
                printLine(juce::String::fromUTF8(hello.message.c_str()));
                signIn->finish();
                return;
            }
            printLine("Server responded to hello");
            // The outer try covers only the starting of hello. An exception from login is thrown
            // inside the callback, so it is caught here and ends the wait.
            try
            {
                core.login(
                    email, password,
                    [signIn, email](qwcore::SimpleResponse login) {
                        {
                            std::lock_guard guard(signIn->lock);
                            signIn->loginSucceeded = login.success != 0;
                        }
                        printLine(login.success != 0 ? "Logged In as : " + email
                                                     : juce::String::fromUTF8(login.message.c_str()));
                        // Comes after the printing, so the sign-in line appears before anything
                        // the woken thread prints.
                        signIn->finish();
                    },
                    true);
            }
            catch (const std::exception& refused)
            {
                printLine(refused.what());
                signIn->finish();
            }
        });
    }
    catch (const std::exception& refused)
    {
        // Hello could not be started, so the function leaves without waiting for an answer.
        setWaiting(nullptr);
        printLine(refused.what());
        return false;
    }

    {
        std::unique_lock guard(signIn->lock);
        // There is no time limit: only finish() ends this wait, so each way through the callbacks
        // has to reach it.
        signIn->changed.wait(guard, [&signIn] { return signIn->finished; });
    }
    setWaiting(nullptr);
    {
        // Locked again because jobFailed can end the wait while a callback is still about to write
        // a flag.
        std::lock_guard guard(signIn->lock);
        if (!signIn->helloSucceeded || !signIn->loginSucceeded)
            return false;
    }

    bool isAdmin = false;
    try
    {
        isAdmin = core.isAdmin().get();
    }
    catch (const std::exception& failed)
    {
        printLine(failed.what());
        return false;
    }
    if (isAdmin)
        AmazonS3Core::initialiseApiOnce();
    if (options.contains("--preparePayload"))
        return preparePayload(options, core, isAdmin);
    if (isAdmin)
        AmazonS3Core::shutdownApi();
    // Signing in is not a task of its own: without --preparePayload the run counts as failed.
    return false;
}

bool CommandLine::preparePayload(const Options& options, QuarrowInterface& core, bool isAdmin)
{
    if (!isAdmin)
    {
        printLine("Must be logged to perform prepare payload");
        return false;
    }
    if (!options.contains("--ignoreDeleted"))
    {
        printLine("Error: Must provide a true/false value for --ignoreDeleted");
        return false;
    }
    // A missing or non-numeric id reads as 0 and is refused along with negative ones, so the later
    // cast to an unsigned type cannot wrap.
    const auto libraryId = leadingInteger(options["--libraryId"]);
    if (libraryId <= 0)
    {
        printLine("Error: Invalid library id, must be more than 0");
        return false;
    }
    if (options["--preparePayload"].isEmpty())
    {
        printLine("Error: Invalid / No directory was passed in to --preparePayload");
        return false;
    }

    // Only the exact text "true" turns the upload on; "TRUE", "1" or an empty value leaves it off.
    const bool upload = options["--upload"] == "true";
    // Read but not passed on: staging decides by itself whether deleted files are left out.
    [[maybe_unused]] const auto ignoreDeleted = options["--ignoreDeleted"];
    // The same normalised folder goes to the job and in front of the upload paths, so uploadFiles
    // can find it again at the start of each file.
    const auto folder = absoluteFolder(options["--preparePayload"]);
    try
    {
        const auto job = core.makePreparePayload(static_cast<std::uint64_t>(libraryId), options["--versionNumber"],
                                                 QuarrowInterface::Path(folder.toStdString()));
        if (!job)
        {
            printLine("Error: Failed to start");
            return false;
        }
        // Set before the first call on the job, so that lines logged while the details are fetched
        // can be printed too.
        job->logCallback = [](const juce::String& line) { printLine(line); };
        if (!job->fetchLibraryDetails())
        {
            printLine("Error: Failed to start");
            return false;
        }
        printLine("Began creating payload");
        // The lambda borrows folder and core, so stage must be finished with it before this
        // function returns. Without an upload it answers true at once.
        const bool staged = job->stage(
            [upload, &folder, &core](const juce::String& location, const std::vector<qwcore::ManifestFile>& files) {
                if (!upload)
                    return true;
                // Manifest paths are joined to the folder: "/lib/a" and "kits/x.wav" give
                // "/lib/a/kits/x.wav". uploadFiles later takes the folder off again to form the
                // key.
                std::vector<juce::String> paths;
                paths.reserve(files.size());
                for (const auto& file : files)
                    paths.push_back(folder + "/" + file.path);
                return uploadToS3(folder, paths, location, core);
            });
        printLine(staged ? "Staging complete" : "Staging failed");
        return staged;
    }
    catch (const std::exception& failed)
    {
        printLine(failed.what());
        return false;
    }
}

bool CommandLine::uploadToS3(const juce::String& libraryFolder, const std::vector<juce::String>& files,
                             const juce::String& s3Location, QuarrowInterface& core)
{
    const auto key = core.getAdminData("s3_key");
    const auto secret = core.getAdminData("s3_secret");
    const auto bucket = core.getAdminData("s3_bucket");
    const auto region = core.getAdminData("s3_region");
    const std::pair<const juce::String*, const char*> required[] = { { &key, "S3 Key is not set.." },
                                                                     { &secret, "S3 Secret is not set.." },
                                                                     { &bucket, "S3 Bucket is not set.." },
                                                                     { &region, "S3 Region is not set.." } };
    // Checked in the order listed; the first empty value is reported and ends the upload before
    // any connection object is made.
    for (const auto& [value, missing] : required)
        if (value->isEmpty())
        {
            printLine(missing);
            return false;
        }

    printLine(rule);
    printLine("Beginning S3 Upload");
    printLine(rule);
    printLine("Uploading " + juce::String(static_cast<juce::int64>(files.size())) + " files");

    AmazonS3Core s3(key, secret, bucket, region);
    // The fixed text is cut wherever it occurs in the location. If "/7/1.0" is left, the file
    // "kits/x.wav" gets the key "/7/1.0/kits/x.wav".
    const auto prefix = s3Location.replace("veltrane-library-staging", "");
    // The failed attempts are reported as they happen; the final error adds nothing.
    const auto failed = s3.uploadFiles(libraryFolder, files, prefix,
                                       [&bucket](std::uint64_t done, std::uint64_t total, const juce::String& file,
                                                 const juce::String& objectKey, const juce::String& message) {
                                           printLine("");
                                           printLine("Uploading : " + percentage(done, total) + "% (" + file + ") -> ("
                                                     + bucket + "/" + objectKey + ")");
                                           // The message is empty after a plain upload; a skipped
                                           // file or a failed attempt brings its own text.
                                           if (message.isNotEmpty())
                                               printLine(message);
                                       });
    // Files skipped as already stored count as success, so repeating a finished upload also
    // returns true.
    return !failed;
}
