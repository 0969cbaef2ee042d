#include "qwcore/core/ConfigFile.h"

#include "orvane/foundation/JSONReader.h"
#include "qwcore/core/Uuid.h"
#include "vacore/JsonNesting.h"
#include "vacore/Log.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qwcore
{
namespace
{
const std::pair<std::int32_t, const char*> cdnNames[] = { { 1, "s3" }, { 2, "cloudfront" } };

juce::StringArray splitKey(const juce::String& key)
{
    juce::StringArray parts;
    parts.addTokens(key, ".", "");
    return parts;
}

// The value at a dotted key, or nothing when the root, an intermediate value or a member is missing or
// not an object.
std::optional<juce::var> readKey(const juce::var& root, const juce::String& key)
{
    const auto parts = splitKey(key);
    const juce::var* node = &root;
    for (const auto& part : parts)
    {
        auto* object = node->getDynamicObject();
        if (object == nullptr || part.isEmpty() || !object->hasProperty(part))
            return std::nullopt;
        node = object->getProperties().getVarPointer(part);
    }
    return *node;
}

// The object at a dotted key; null when the key is absent or holds anything else (the framework calls an array
// an object too, but it has no members to walk).
juce::DynamicObject* readObject(const juce::var& root, const juce::String& key)
{
    const auto value = readKey(root, key);
    return value ? value->getDynamicObject() : nullptr;
}

std::optional<juce::String> readText(const juce::var& root, const juce::String& key)
{
    if (auto v = readKey(root, key))
        return v->toString();
    return std::nullopt;
}

// Sets a dotted key, creating missing intermediate objects. An intermediate part that already holds
// something other than an object leaves the key unwritten.
void writeKey(juce::var& root, const juce::String& key, const juce::var& value)
{
    const auto parts = splitKey(key);
    juce::var* node = &root;
    for (int i = 0; i < parts.size(); ++i)
    {
        auto* object = node->getDynamicObject();
        if (object == nullptr || parts[i].isEmpty())
            return;
        auto& properties = object->getProperties();
        if (i == parts.size() - 1)
        {
            properties.set(parts[i], value);
            return;
        }
        if (!properties.contains(parts[i]))
            properties.set(parts[i], juce::var(new juce::DynamicObject()));
        node = properties.getVarPointer(parts[i]);
    }
}

std::int32_t downloaderFromName(const juce::String& name)
{
    if (name == "curl")
        return 1;
    if (name == "juce")
        return 2;
    if (name == "asio")
        return 3;
    return 0;
}

const char* downloaderName(std::int32_t downloader)
{
    switch (downloader)
    {
    case 1: return "curl";
    case 2: return "juce";
    case 3: return "asio";
    default: return "default";
    }
}

juce::var text(const std::string& s) { return juce::String(s); }

struct TooDeep
{};

juce::var toVar(const nlohmann::ordered_json& value)
{
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type())
    {
    case Type::object:
    {
        auto* object = new juce::DynamicObject();
        juce::var result(object);
        for (const auto& [name, member] : value.items())
        {
            // The framework's values have no member without a name (nor one with a NUL in it).
            if (name.empty() || name.find('\0') != std::string::npos)
                continue;
            object->setProperty(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())), toVar(member));
        }
        return result;
    }
    case Type::array:
    {
        juce::Array<juce::var> elements;
        for (const auto& element : value)
            elements.add(toVar(element));
        return elements;
    }
    case Type::string:
    {
        const auto& s = value.get_ref<const std::string&>();
        return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
    }
    case Type::boolean: return value.get<bool>();
    case Type::number_integer:
    {
        const auto n = value.get<std::int64_t>();
        return n >= INT32_MIN && n <= INT32_MAX ? juce::var(static_cast<int>(n))
                                                : juce::var(static_cast<juce::int64>(n));
    }
    case Type::number_unsigned:
    {
        const auto n = value.get<std::uint64_t>();
        return n <= static_cast<std::uint64_t>(INT64_MAX) ? juce::var(static_cast<juce::int64>(n))
                                                          : juce::var(static_cast<double>(n));
    }
    case Type::number_float: return value.get<double>();
    default: return {};
    }
}

struct SettingsText
{
    juce::var root;
    // The text values of members with an empty name in "data.ui" and "data.admin", which the values above
    // cannot hold: loading reports them.
    std::vector<juce::String> unnamedUiTexts;
    std::vector<juce::String> unnamedAdminTexts;
};

std::vector<juce::String> unnamedTextsOf(const nlohmann::ordered_json& root, const char* map)
{
    std::vector<juce::String> texts;
    if (!root.is_object())
        return texts;
    const auto data = root.find("data");
    if (data == root.end() || !data->is_object())
        return texts;
    const auto members = data->find(map);
    if (members == data->end() || !members->is_object())
        return texts;
    for (const auto& [name, value] : members->items())
        if (name.empty() && value.is_string())
        {
            const auto& text = value.get_ref<const std::string&>();
            texts.push_back(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        }
    return texts;
}

// The settings text as values. The framework's reading is tried first (with its depth bound, so a deeply
// nested file cannot exhaust the stack); a file it refuses is read once more as plain JSON in which a
// member with an empty name is left out instead of costing every other setting. Void when neither reads it.
SettingsText readSettingsText(const std::string& content)
{
    // Settings never nest deeply; a file that does is damaged (or planted) and is refused like any unreadable one.
    if (VACore::findJsonNestingBeyond(content))
        return {};
    // The program writes only UTF-8. Other bytes are damage, refused like any unreadable file: a framework string
    // made of them overruns its buffer when it is copied.
    if (!juce::CharPointer_UTF8::isValidString(content.data(), static_cast<int>(content.size())))
        return {};
    juce::String error;
    auto root = ::Orvane::parseJSON(juce::String::fromUTF8(content.data(), static_cast<int>(content.size())), &error);
    if (error.isEmpty())
        return { root, {}, {} };

    try
    {
        // The parser walks nesting without recursion; the depth bound keeps the conversion to values shallow.
        const auto parsed = nlohmann::ordered_json::parse(
            content, [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
                if (depth > ::Orvane::JSONLimits::fallbackMaxDepth)
                    throw TooDeep{};
                return true;
            });
        return { toVar(parsed), unnamedTextsOf(parsed, "ui"), unnamedTextsOf(parsed, "admin") };
    }
    catch (...)
    {
        return {};
    }
}

const char* secretName(const std::string& account)
{
    return account == SecretAccounts::s3Secret ? "the S3 secret" : "the proxy password";
}
} // namespace

std::string cdnName(std::int32_t cdn)
{
    for (const auto& [value, name] : cdnNames)
        if (value == cdn)
            return name;
    return "cloudfront";
}

std::int32_t cdnFromName(const std::string& name, std::int32_t defaultValue)
{
    for (const auto& [value, cdnText] : cdnNames)
        if (name == cdnText)
            return value;
    return defaultValue;
}

ConfigFile::ConfigFile(AppData& data, Filesystem& files, VACore::Filesystem::Path settingsFile, SecretStore& store,
                       EnvironmentReader environmentReader)
    : appData(data),
      filesystem(files),
      path(std::move(settingsFile)),
      secrets(store),
      environment(environmentReader ? std::move(environmentReader) : EnvironmentReader(platform::processEnvironment))
{
    load();
}

ConfigFile::~ConfigFile()
{
    try
    {
        save();
    }
    catch (const std::exception& e)
    {
        spdlog::error("{}", e.what());
    }
}

void ConfigFile::createIfMissing()
{
    try
    {
        filesystem.createDirectory(path.getParentDirectory());
        if (filesystem.exists(path))
            return;
        filesystem.writePrivateText(path, "{}");
    }
    catch (const std::exception& e)
    {
        spdlog::error("Unable to create {} - {}", path.getFullPathName(), e.what());
    }
}

void ConfigFile::keepUnparsableCopy()
{
    // The defaults replace the file at the next save; the user's text is kept beside it first.
    const auto source = path.fsPath();
    auto bad = source;
    bad += ".bad";
    std::error_code ec;
    std::filesystem::copy_file(source, bad, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec)
        std::filesystem::permissions(bad, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    if (ec)
        spdlog::error("Unable to keep a copy of {} - {}", path.getFullPathName(), ec.message());
    else
        spdlog::error("invalid settings file saved at {}", bad.string());
}

void ConfigFile::load()
{
    auto guard = appData.lock();
    createIfMissing();
    try
    {
        const auto settings = readSettingsText(filesystem.readText(path));
        const auto& root = settings.root;
        if (root.isVoid())
        {
            if (filesystem.exists(path))
                keepUnparsableCopy();
            throw std::runtime_error("Failed to parse " + path.text()
                                     + " - correct (or delete) it and restart the application");
        }

        appData.cdn = 2;
        appData.logLevel = readText(root, "data.user.log_level").value_or("info").toStdString();
        if (auto v = readText(root, "config.app.instance_guid"))
            appData.instanceGuid = v->toStdString();
        if (auto v = readText(root, "data.user.email_address"))
            appData.emailAddress = *v;
        if (auto v = readText(root, "data.user.login_token"))
            appData.loginToken = *v;

        const auto optionalBool = [&](const char* key) -> std::optional<bool> {
            if (auto v = readKey(root, key))
                return static_cast<bool>(*v);
            return std::nullopt;
        };
        appData.skipUpdates = optionalBool("data.user.skip_updates");
        appData.ignoreDriveFormat = optionalBool("data.user.ignore_drive_format");

        if (auto v = readText(root, "data.user.content_path"))
            appData.contentPath = juce::File(*v).getFullPathName();
        const char* pluginKeys[] = { "data.user.plugin_path.vst_32", "data.user.plugin_path.vst_64",
                                     "data.user.plugin_path.vst3_32", "data.user.plugin_path.vst3_64" };
        for (size_t i = 0; i < appData.pluginPaths.size(); ++i)
            if (auto v = readText(root, pluginKeys[i]))
                appData.pluginPaths[i] = juce::File(*v).getFullPathName();

        appData.uiData.clear();
        if (auto* ui = readObject(root, "data.ui"))
        {
            for (const auto& member : ui->getProperties())
            {
                if (!member.value.isString())
                    continue;
                try
                {
                    appData.setUIData(member.name.toString(), member.value.toString());
                }
                catch (const std::exception&)
                {
                    spdlog::info("Empty key provided for UI Data - Value: {}", member.value.toString());
                }
            }
        }
        for (const auto& value : settings.unnamedUiTexts)
            spdlog::info("Empty key provided for UI Data - Value: {}", value);

        appData.adminData.clear();
        if (auto* admin = readObject(root, "data.admin"))
        {
            for (const auto& member : admin->getProperties())
            {
                if (!member.value.isString())
                    continue;
                try
                {
                    appData.setAdminData(member.name.toString(), member.value.toString());
                }
                catch (const std::exception&)
                {
                    spdlog::error("Empty key provided for Admin Data - Value: {}", member.value.toString());
                }
            }
        }
        for (const auto& value : settings.unnamedAdminTexts)
            spdlog::error("Empty key provided for Admin Data - Value: {}", value);

        auto& proxy = appData.proxySettings;
        if (auto* user = readObject(root, "data.user"))
        {
            for (const auto& member : user->getProperties())
            {
                const auto name = member.name.toString();
                if (name == "proxy_address")
                    proxy.address = member.value.toString().toStdString();
                else if (name == "proxy_username")
                    proxy.username = member.value.toString().toStdString();
                else if (name == "proxy_password")
                    proxy.password = member.value.toString().toStdString();
                else if (name == "proxy_port")
                    proxy.port = static_cast<int>(member.value);
                else if (name == "downloader")
                    proxy.downloader = downloaderFromName(member.value.toString());
            }
        }
        if (proxy.address.empty() && (proxy.downloader == 0 || proxy.downloader == 1))
            takeSystemProxy();

        if (auto* object = readObject(root, "data.user.logs"))
        {
            if (object->hasProperty("log_directory_modified"))
                appData.logDirectoryModified = static_cast<juce::int64>(object->getProperty("log_directory_modified"));
            if (object->hasProperty("latest_file_modified"))
                appData.latestFileModified = static_cast<juce::int64>(object->getProperty("latest_file_modified"));
        }

        const auto consent = readKey(root, "data.user.crash_report_consent");
        appData.crashReportConsent = consent ? static_cast<int>(*consent) : -1;
        if (auto v = readText(root, "data.user.crash_report_guid"))
            appData.crashReportGuid = *v;
        else
            appData.crashReportGuid = juce::String(generateUuid());

        // What the file itself holds of the secrets, before the secret store has its say.
        std::map<std::string, std::string> fromFile;
        if (!proxy.password.empty())
            fromFile[SecretAccounts::proxyPassword] = proxy.password;
        if (const auto s3 = appData.adminData.find(SecretAccounts::s3Secret);
            s3 != appData.adminData.end() && s3->second.isNotEmpty())
            fromFile[SecretAccounts::s3Secret] = s3->second.toStdString();

        if (auto secret = secrets.read(SecretAccounts::proxyPassword))
            proxy.password = *secret;
        if (auto secret = secrets.read(SecretAccounts::s3Secret))
            appData.adminData[SecretAccounts::s3Secret] = juce::String::fromUTF8(secret->c_str());
        if (auto secret = secrets.read(SecretAccounts::loginToken))
            appData.loginToken = juce::String::fromUTF8(secret->c_str());

        // Until a Secret Service has taken them, the file stays the only lasting place of its secrets.
        secretsOnlyInFile = std::move(fromFile);
        if (secrets.isUsingFallback() && !secretsOnlyInFile.empty())
            warnSecretsStayInFile();
    }
    catch (const std::exception& e)
    {
        spdlog::error("{}", e.what());
    }
}

bool ConfigFile::keepsSecretInFile(const char* account, const std::string& value)
{
    const auto held = secretsOnlyInFile.find(account);
    if (held == secretsOnlyInFile.end())
        return false;
    // Taken by a Secret Service, or replaced by a secret entered in this run (which is kept in memory only):
    // the file's copy is no longer needed.
    if (!secrets.isUsingFallback() || held->second != value)
    {
        secretsOnlyInFile.erase(held);
        return false;
    }
    warnSecretsStayInFile();
    return true;
}

void ConfigFile::warnSecretsStayInFile()
{
    if (warnedSecretsInFile)
        return;
    warnedSecretsInFile = true;
    for (const auto& [account, value] : secretsOnlyInFile)
        spdlog::warn("No Secret Service: {} stays in {} until one can keep it", secretName(account),
                     path.getFullPathName());
}

void ConfigFile::takeSystemProxy()
{
    auto& proxy = appData.proxySettings;
    for (const auto& value : platform::proxyVariables(environment))
    {
        if (auto parsed = platform::parseProxyVariable(value))
        {
            proxy.address = parsed->host;
            spdlog::info("Proxy Settings - Using settings from system preferences");
            if (parsed->port)
                proxy.port = *parsed->port;
        }
        else
        {
            spdlog::error("Proxy Settings - Unable to read HTTP/HTTPS Proxy address");
        }
        if (!proxy.address.empty())
            break;
    }
    saveProxySettings = false;
    if (!proxy.address.empty() && !proxy.username.empty())
        proxy.downloader = 2;
}

void ConfigFile::save()
{
    auto guard = appData.lock();
    createIfMissing();

    const auto& d = appData;
    const bool rememberMe = d.isRememberMeEnabled();
    const auto& proxy = d.proxySettings;

    const auto storeSecret = [&](const char* account, const std::string& value) {
        if (value.empty())
            secrets.remove(account);
        else
            secrets.write(account, value);
    };
    storeSecret(SecretAccounts::proxyPassword, proxy.password);
    const auto s3 = d.adminData.find(SecretAccounts::s3Secret);
    const auto s3Value = s3 != d.adminData.end() ? s3->second.toStdString() : std::string();
    storeSecret(SecretAccounts::s3Secret, s3Value);
    // The token lets anyone log in as the user: it is kept only while the user asks to be remembered.
    storeSecret(SecretAccounts::loginToken, rememberMe ? d.loginToken.toStdString() : std::string());
    const bool proxyPasswordInFile = keepsSecretInFile(SecretAccounts::proxyPassword, proxy.password);
    const bool s3SecretInFile = keepsSecretInFile(SecretAccounts::s3Secret, s3Value);

    juce::var root(new juce::DynamicObject());
    writeKey(root, "version", d.formatVersion);
    writeKey(root, "config.app.api_version", d.apiVersion);
    writeKey(root, "config.app.core_version", text(d.coreVersion));
    writeKey(root, "config.app.ui_version", text(d.uiVersion));
    writeKey(root, "config.app.instance_guid", text(d.instanceGuid));
    writeKey(root, "config.system.operating_system", text(d.operatingSystem));
    writeKey(root, "config.system.hardware_concurrency", static_cast<int>(d.hardwareConcurrency));
    writeKey(root, "config.system.physical_concurrency", static_cast<int>(d.physicalConcurrency));
    if (rememberMe)
    {
        writeKey(root, "data.app.session_guid", text(d.sessionGuid));
        writeKey(root, "data.user.email_address", d.emailAddress);
    }
    if (d.contentPath)
        writeKey(root, "data.user.content_path", *d.contentPath);
    if (d.skipUpdates == true)
        writeKey(root, "data.user.skip_updates", true);
    if (d.ignoreDriveFormat == true)
        writeKey(root, "data.user.ignore_drive_format", true);
    writeKey(root, "data.user.crash_report_consent", d.crashReportConsent);
    writeKey(root, "data.user.crash_report_guid", d.crashReportGuid);
    if (saveProxySettings && !proxy.address.empty())
        writeKey(root, "data.user.proxy_address", text(proxy.address));
    if (saveProxySettings && proxy.port != 0)
        writeKey(root, "data.user.proxy_port", proxy.port);
    if (!proxy.username.empty())
        writeKey(root, "data.user.proxy_username", text(proxy.username));
    if (proxyPasswordInFile)
        writeKey(root, "data.user.proxy_password", text(proxy.password));
    if (proxy.downloader != 0)
        writeKey(root, "data.user.downloader", downloaderName(proxy.downloader));
    writeKey(root, "data.user.cdn", text(cdnName(d.cdn)));
    writeKey(root, "data.user.log_level", text(d.logLevel));
    const char* pluginKeys[] = { "data.user.plugin_path.vst_32", "data.user.plugin_path.vst_64",
                                 "data.user.plugin_path.vst3_32", "data.user.plugin_path.vst3_64" };
    for (size_t i = 0; i < d.pluginPaths.size(); ++i)
        if (d.pluginPaths[i])
            writeKey(root, pluginKeys[i], *d.pluginPaths[i]);
    for (const auto& [key, value] : d.uiData)
        writeKey(root, "data.ui." + key, value);
    for (const auto& [key, value] : d.adminData)
        if (key != SecretAccounts::s3Secret || s3SecretInFile)
            writeKey(root, "data.admin." + key, value);
    writeKey(root, "data.user.logs.log_directory_modified", static_cast<juce::int64>(d.logDirectoryModified));
    writeKey(root, "data.user.logs.latest_file_modified", static_cast<juce::int64>(d.latestFileModified));

    filesystem.writePrivateText(path, juce::JSON::toString(root, false, 15).toStdString());
}
} // namespace qwcore
