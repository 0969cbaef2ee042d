/*
 * Produces the two texts that go with the helper's polkit actions: the JSON reply to a request
 * that was not authorised, and the policy XML that declares the actions. Both work from the same
 * action id constants, so the id named in a refusal is the one the policy declares.
 */
#include "vacore/PrivilegedHelper/Authorisation.h"

namespace VACore::PrivilegedHelper
{
namespace
{
// An id that is neither of the two actions is returned unchanged, so the sentence built around it
// still names what was refused.
std::string actionText(const std::string& action)
{
    if (action == writeAction)
        return "change files in shared folders";
    if (action == updateAction)
        return "install an application update";
    return action;
}
} // namespace

nlohmann::json refusalReply(const platform::AuthorisationResult& result, const std::string& action)
{
    std::string text;
    switch (result.answer)
    {
    case platform::AuthorisationAnswer::dismissed:
        text = "Not authorised to " + actionText(action) + ": the authentication dialog was dismissed";
        break;
    case platform::AuthorisationAnswer::denied:
        text = "Not authorised to " + actionText(action) + ": " + result.detail + " (polkit action " + action + ")";
        break;
    case platform::AuthorisationAnswer::granted: // not a refusal; answered as one should it ever get here
    case platform::AuthorisationAnswer::cancelled:
    case platform::AuthorisationAnswer::unavailable:
        text =
            "Not authorised to " + actionText(action) + ": no polkit authority could be asked (" + result.detail + ")";
        break;
    }
    // The same grouping as in the switch, as one word a program can test: cancelled, and granted
    // too, come out as "unavailable".
    const char* why = result.answer == platform::AuthorisationAnswer::dismissed ? "dismissed"
                      : result.answer == platform::AuthorisationAnswer::denied  ? "denied"
                                                                                : "unavailable";
    // A dismissed dialog for updateAction gives the value "Not authorised to install an
    // application update: the authentication dialog was dismissed" and the authorisation
    // "dismissed".
    return nlohmann::json{ { "result", false }, { "value", text }, { authorisationId, why } };
}

std::string polkitPolicyText()
{
    // The arguments go into the XML as they are, without escaping, so they must not hold "<" or
    // "&", nor the id a double quote.
    auto action = [](const char* id, const char* description, const char* message) {
        return std::string("  <action id=\"") + id + "\">\n" + "    <description>" + description + "</description>\n"
               + "    <message>" + message + "</message>\n" + "    <defaults>\n" + "      <allow_any>no</allow_any>\n"
               + "      <allow_inactive>no</allow_inactive>\n" + "      <allow_active>auth_admin_keep</allow_active>\n"
               + "    </defaults>\n" + "  </action>\n";
    };
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
           + "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN\"\n"
           + " \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n" + "<policyconfig>\n"
           + "  <vendor>Veltrane Audio</vendor>\n"
           + action(writeAction, "Change sample-library files in folders shared by all users",
                    "Authentication is required for Veltrane Audio to change files in a shared folder")
           + action(updateAction, "Install an update of the Veltrane Audio application",
                    "Authentication is required to install an update of Veltrane Audio")
           + "</policyconfig>\n";
}
} // namespace VACore::PrivilegedHelper
