/*
 * Keeps the list of installed products with their part folders as a JSON document, and uninstalls
 * a product by deleting what that list names. Registration and removal each take the catalogue
 * lock, parse the whole file, edit the "Products" array and write everything back; the queries
 * parse it afresh without taking the lock. Entries are built as text from a template and then
 * parsed. Uninstalling passes each listed path through a confinement check before anything is
 * deleted, and touches the manifest and the settings only after a full removal without failures.
 */
#include "qwcore/catalogue/ProductsManifest.h"

#include "platform/SystemPlaces.h"
#include "qwcore/core/Client.h"
#include "qwcore/core/XPCClient.h"
#include "qwcore/library/CatalogueFiles.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/SettingsFolder.h"
#include "qwcore/library/StoreNames.h"
#include "vacore/JsonNesting.h"
#include "vacore/Log.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

namespace ProductsManifest
{
namespace
{
namespace fs = std::filesystem;

// Ties one path slot to its JSON member and to the text that marks its place in entryTemplate.
struct SlotName
{
    const char* member;
    const char* placeholder;
};
// Indexed by Slot, so the rows must keep the order of that enum: row 3 is Documents because
// Slot::documents is 3. A new slot needs a row here and a line in entryTemplate.
constexpr SlotName slotNames[slotCount] = {
    { "Content", "$content" },           { "Patches", "$patches" },
    { "Presets", "$presets" },           { "Documents", "$documents" },
    { "Settings", "$settings" },         { "AUComponent", "$aucomponent" },
    { "AAXComponent", "$aaxcomponent" }, { "VST_64", "$vst_64" },
    { "VST3_64", "$vst3_64" },           { "VST_32", "$vst_32" },
    { "VST3_32", "$vst3_32" },
};

// Settings comes before Documents here, unlike in the slot order.
constexpr const char* entryTemplate = R"({
    "Name": "$name",
    "Paths": {
        "Content": "$content",
        "Patches": "$patches",
        "Presets": "$presets",
        "Settings": "$settings",
        "Documents": "$documents",
        "AUComponent": "$aucomponent",
        "AAXComponent": "$aaxcomponent",
        "VST_64": "$vst_64",
        "VST3_64": "$vst3_64",
        "VST_32": "$vst_32",
        "VST3_32": "$vst3_32"
    }
})";

// The framework's reader takes the comma after the last entry.
constexpr const char* defaultDocument = R"({
  "Products": [
    {
      "Name": "Empty",
      "Paths": {
        "Content": "",
        "Patches": "",
        "Presets": "",
        "Settings": "",
        "Documents": "",
        "AUComponent": "",
        "AAXComponent": "",
        "VST_64": "",
        "VST3_64": "",
        "VST_32": "",
        "VST3_32": ""
      }
    },
  ]
})";

// The parsed file; nothing when it is missing or is not JSON (an empty file included).
std::optional<juce::var> readDocument()
{
    const auto file = qwcore::getProductsManifestFile();
    if (!file.existsAsFile())
        return std::nullopt;
    const auto text = file.loadFileAsString();
    // The framework's reader recurses once per level: a deeply nested file is refused before it reads it.
    if (VACore::findJsonNestingBeyond(text.toStdString()))
        return std::nullopt;
    juce::var document;
    if (juce::JSON::parse(text, document).failed() || document.isVoid())
        return std::nullopt;
    return document;
}

// Writes the document over several lines, with up to 15 decimal places for floating-point numbers.
bool writeDocument(const juce::var& document)
{
    return qwcore::createParentFolder(qwcore::getProductsManifestFile(),
                                      juce::JSON::toString(document, false, 15).toStdString());
}

juce::String nameOf(const juce::var& entry) { return entry.getProperty("Name", {}).toString(); }

// In a newly created file the placeholder is found at index 0, so the first product registered
// takes its place and no second entry is added.
int findIndex(const juce::Array<juce::var>& products, const juce::String& name)
{
    for (int i = 0; i < products.size(); ++i)
    {
        const auto entryName = nameOf(products.getReference(i));
        if (entryName == name || entryName == "Empty")
            return i;
    }
    return -1;
}

// Tells a parsed entry from the void value that a failed parse gives.
bool isEntryObject(const juce::var& entry) { return entry.getDynamicObject() != nullptr; }

// Places whose removal would take far more than one product with it.
bool isProtectedPlace(const fs::path& path)
{
    // Counts the parts below the root: "/" has none and "/Applications" has one, so both are
    // protected, while "/Library/Audio" has two and goes on to the home folder test.
    const auto below = path.relative_path();
    if (std::distance(below.begin(), below.end()) <= 1) // the root or a top-level folder
        return true;
    std::error_code ec;
    const auto home = platform::places::homeDir();
    // The home folder is compared both as spelled and with its links resolved, since callers pass
    // paths of either form.
    return path == home.lexically_normal() || path == fs::weakly_canonical(home, ec);
}

// Compares whole path components, so "/a/Foobar" is not inside "/a/Foo". For "/a/b/c" and "/a/b/"
// the loop stops at the folder's empty last part with "c" still left, which makes the result true.
// Equal paths leave nothing over and give false. Links are not resolved here, so both arguments
// should already be canonical.
bool isStrictlyInside(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    {
        if (f->empty()) // a trailing separator
            break;
        if (p == path.end() || *p != *f)
            return false;
    }
    return p != path.end();
}

// The registered path with the links of its folders resolved, when it lies strictly inside one of the
// folders and is no protected place; the last item itself is never followed (a link is removed as a link).
std::optional<fs::path> confined(const juce::String& text, const std::vector<fs::path>& folders)
{
    const fs::path raw(text.toStdString());
    if (!raw.is_absolute())
        return std::nullopt;
    // Refused before normalising, because lexically_normal drops ".." together with the name
    // before it by text alone. When that name is a link, the file system would go somewhere else.
    for (const auto& part : raw)
        if (part == "..")
            return std::nullopt;
    auto normal = raw.lexically_normal();
    // A trailing separator leaves an empty filename. "/a/lib/Content/" becomes "/a/lib/Content",
    // so that parent_path and filename below split off the real last item.
    if (normal.filename().empty())
        normal = normal.parent_path();
    if (isProtectedPlace(normal))
        return std::nullopt;
    std::error_code ec;
    // Only the parent is resolved and the last name is put back as it was. The protected-place
    // test runs again because a link in the parent can lead to a place that the spelled path did
    // not show.
    const auto resolved = fs::weakly_canonical(normal.parent_path(), ec) / normal.filename();
    if (ec || isProtectedPlace(resolved))
        return std::nullopt;
    for (const auto& folder : folders)
    {
        // An empty install location turns into an empty path, which is not absolute and therefore
        // permits nothing.
        if (!folder.is_absolute())
            continue;
        const auto canonicalFolder = fs::weakly_canonical(folder, ec);
        // The folder is resolved like the target, so both sides compare in the same form: on macOS
        // "/tmp/Lib" becomes "/private/tmp/Lib" on both. A folder that resolves to the root is
        // skipped, since nearly every path would lie inside it.
        if (!ec && canonicalFolder != canonicalFolder.root_path() && isStrictlyInside(resolved, canonicalFolder))
            return resolved;
    }
    return std::nullopt;
}

// Expects a path already resolved by confined, as only the folders are made canonical here. A
// folder that cannot be resolved is passed over.
bool isInsideAny(const fs::path& path, const std::vector<fs::path>& folders)
{
    std::error_code ec;
    for (const auto& folder : folders)
        if (const auto canonicalFolder = fs::weakly_canonical(folder, ec);
            !ec && isStrictlyInside(path, canonicalFolder))
            return true;
    return false;
}

// A missing folder counts as 0. Only direct subfolders are counted, not files or deeper levels.
int countFolders(const juce::File& folder)
{
    return folder.isDirectory() ? folder.getNumberOfChildFiles(juce::File::findDirectories) : 0;
}
} // namespace

bool exists() { return qwcore::getProductsManifestFile().existsAsFile(); }

juce::var findProduct(const juce::var& document, const juce::String& name)
{
    if (const auto* products = document.getProperty("Products", {}).getArray())
        if (const auto index = findIndex(*products, name); index >= 0)
            return products->getReference(index);
    return {};
}

juce::String makeEntryText(const juce::String& name, const Paths& paths)
{
    // One pass over the template, so that a value holding a placeholder's text is never replaced again.
    const juce::String templateText(entryTemplate);
    juce::String text;
    // Walks the template by position: at a placeholder the escaped value is written and the whole
    // placeholder skipped, otherwise one character is copied. A product named "$content" therefore
    // appears as that very text, because written values are not scanned again.
    for (int i = 0; i < templateText.length();)
    {
        const auto rest = templateText.substring(i);
        juce::String value;
        int length = 0;
        if (rest.startsWith("$name"))
        {
            value = name;
            length = 5;
        }
        // A length of 0 means that nothing has matched yet, so the loop is skipped after "$name"
        // and ends at the first matching slot. No placeholder is the beginning of another, so the
        // order of the slots does not affect the result.
        for (int slot = 0; slot < slotCount && length == 0; ++slot)
        {
            if (rest.startsWith(slotNames[slot].placeholder))
            {
                value = paths[static_cast<size_t>(slot)];
                length = static_cast<int>(std::strlen(slotNames[slot].placeholder));
            }
        }
        if (length > 0)
        {
            text << juce::JSON::escapeString(value);
            i += length;
        }
        else
        {
            text << templateText[i];
            ++i;
        }
    }
    return text;
}

juce::var mergeEntry(const juce::String& name, const Paths& paths, const juce::var& stored)
{
    const auto storedPaths = stored.getProperty("Paths", {});
    if (storedPaths.getDynamicObject() == nullptr)
        return stored;
    auto merged = paths;
    for (int slot = 0; slot < slotCount; ++slot)
    {
        auto& path = merged[static_cast<size_t>(slot)];
        // A path given by the caller wins; the stored one only fills a gap. A slot empty on both
        // sides stays empty.
        if (path.isNotEmpty())
            continue;
        const auto storedText = storedPaths.getProperty(slotNames[slot].member, {}).toString();
        if (storedText.isNotEmpty())
            path = VACore::Filesystem::Path(storedText.toStdString()).getFullPathName();
    }
    // Built from the template again, so the merged entry has the same members in the same order as
    // a new one.
    const auto entry = juce::JSON::parse(makeEntryText(name, merged));
    return isEntryObject(entry) ? entry : stored;
}

bool registerProduct(const juce::String& name, const Paths& paths)
{
    // Covers the creation of the file as well as the read and the write, so two registrations that
    // take this lock cannot each start from the same old list.
    const std::lock_guard lock(qwcore::catalogueFilesMutex());
    if (!exists() && !qwcore::createParentFolder(qwcore::getProductsManifestFile(), defaultDocument))
        return false;
    auto document = readDocument();
    if (!document)
    {
        spdlog::error("Products.manifest is not valid JSON - {} not registered", name);
        return false;
    }
    auto products = document->getProperty("Products", {});
    if (auto* list = products.getArray())
    {
        const auto entry = juce::JSON::parse(makeEntryText(name, paths));
        if (isEntryObject(entry))
        {
            if (const auto index = findIndex(*list, name); index >= 0)
                list->set(index, mergeEntry(name, paths, list->getReference(index)));
            else
                list->add(entry);
            // The edited list is put back into the document, because the document is what gets
            // written.
            if (auto* object = document->getDynamicObject())
                object->setProperty("Products", products);
        }
    }
    return writeDocument(*document);
}

bool removeProduct(const juce::String& name)
{
    const std::lock_guard lock(qwcore::catalogueFilesMutex());
    auto document = readDocument();
    // With no readable document there is no entry to take out, so this counts as success and
    // nothing is written.
    if (!document)
        return true;
    auto products = document->getProperty("Products", {});
    if (auto* list = products.getArray())
    {
        if (const auto index = findIndex(*list, name); index >= 0)
            list->remove(index);
        if (auto* object = document->getDynamicObject())
            object->setProperty("Products", products);
    }
    return writeDocument(*document);
}

bool isProductListed(const juce::String& name)
{
    const auto document = readDocument();
    return document && !findProduct(*document, name).isVoid();
}

juce::StringArray getProductPaths(const juce::String& name, bool full)
{
    // These three are returned in every case, the second group only with `full`. The split is what
    // lets uninstallProduct delete a Kiln library's own folders and leave its plug-in parts.
    static const char* const shared[] = { "Content", "Patches", "Presets" };
    static const char* const others[] = { "Settings", "Documents", "AUComponent", "AAXComponent",
                                          "VST_64",   "VST3_64",   "VST_32",      "VST3_32" };
    juce::StringArray result;
    const auto document = readDocument();
    if (!document)
        return result;
    if (const auto* products = document->getProperty("Products", {}).getArray())
    {
        for (const auto& entry : *products)
        {
            const auto paths = entry.getProperty("Paths", {});
            // Only the exact name counts here, unlike in findIndex, so the "Empty" placeholder
            // does not stand in for a product that has no entry.
            if (nameOf(entry) != name || paths.getDynamicObject() == nullptr)
                continue;
            for (const auto* member : shared)
                result.add(paths.getProperty(member, {}).toString());
            if (full)
                for (const auto* member : others)
                    result.add(paths.getProperty(member, {}).toString());
        }
    }
    return result;
}

int countKilnProducts()
{
    const auto document = readDocument();
    int count = 0;
    if (document)
        if (const auto* products = document->getProperty("Products", {}).getArray())
            for (const auto& entry : *products)
            {
                const auto paths = entry.getProperty("Paths", {});
                if (paths.getDynamicObject() != nullptr && paths.hasProperty("VST")
                    && paths.getProperty("VST", {}).toString().contains("KILN"))
                    ++count;
            }
    return count;
}

bool removeWithHelper(const VACore::Filesystem::Path& path)
{
    const auto client = VACore::PrivilegedHelper::createPrivilegedClient();
    return VACore::PrivilegedHelper::Client::removeAll(*client, path, -1);
}

bool uninstallProduct(const qwcore::OwnedLibrary& library, const juce::File& installLocation)
{
    namespace places = platform::places;
    bool full = true;
    if (library.is_kiln)
    {
        // Kiln products share their parts: they stay while another Kiln product still uses them.
        const auto folder = library.installation_folder.isEmpty()
                                ? installLocation
                                : qwcore::joinStoreName(installLocation, library.installation_folder);
        const int samples = folder == juce::File() ? 0 : countFolders(folder.getChildFile("Samples"));
        // Either count reaching 2 keeps the shared parts. One Kiln entry with one folder under
        // Samples leaves `full` true; one entry with two such folders makes it false.
        full = countKilnProducts() < 2 && samples < 2;
    }

    // Kept as a list of its own because it serves twice: as part of the allowed folders, and as
    // the only places where the helper may be asked to delete.
    const std::vector<fs::path> systemPluginFolders = { places::vstSystemDir(), places::vst3SystemDir() };
    std::vector<fs::path> allowed = { fs::path(installLocation.getFullPathName().toStdString()), places::vstUserDir(),
                                      places::vst3UserDir(), places::auDir(), places::aaxDir() };
    allowed.insert(allowed.end(), systemPluginFolders.begin(), systemPluginFolders.end());

    bool failed = false;
    for (const auto& text : getProductPaths(library.title_without_version_number, full))
    {
        if (text.isEmpty())
            continue;
        // From here on the resolved target is used for the checks and the deletion, and the
        // registered text only for the log.
        const auto target = confined(text, allowed);
        if (!target)
        {
            spdlog::error("Refusing to delete - {} - it is not inside the library's folder or a plug-in folder", text);
            failed = true;
            continue;
        }
        std::error_code ec;
        // symlink_status looks at the item itself, so a link whose target is gone still counts as
        // present and is deleted. An item that is really absent is logged but is no failure, which
        // lets an uninstall be repeated after some parts have already gone.
        if (!fs::exists(fs::symlink_status(*target, ec)))
        {
            spdlog::error("File not found - {}", text);
            continue;
        }
        const VACore::Filesystem::Path path(target->string());
        // Deletion is tried with the user's own rights first; the helper comes in only when that
        // fails.
        if (path.deleteRecursively())
            continue;
        // The helper deletes as root: only in the machine-wide plug-in folders, never where the file says.
        if (isInsideAny(*target, systemPluginFolders) && removeWithHelper(path))
            continue;
        spdlog::error("Failed to delete - {}", text);
        failed = true;
    }
    // A partial removal ends here even when each deletion worked, and the manifest entry and the
    // settings key stay. A false result therefore does not by itself mean that something went
    // wrong.
    if (!full || failed)
        return false;

    if (!removeProduct(library.title_without_version_number))
        return false;
    // Taken only now, because removeProduct locks the same mutex itself and has released it by the
    // time it returns.
    const std::lock_guard lock(qwcore::catalogueFilesMutex());
    spdlog::info("loading existing settings");
    const auto file = qwcore::getPropertiesFile();
    auto map = qwcore::readSettingsFile(file);
    spdlog::info("removing settings for {}", library.orvane_settings_key);
    map.removeSettings(library.orvane_settings_key.toStdString());
    return qwcore::createParentFolder(file, map.toText());
}
} // namespace ProductsManifest
