#pragma once

#include "platform/Authority.h"

#include <nlohmann/json.hpp>

#include <string>

// The helper's polkit actions and how a refused authorisation is answered. Every privileged request of a
// user other than root (and other than the helper's own user) is checked with polkit for the process that
// sent it; see SocketServer for which request needs which action.
namespace VACore::PrivilegedHelper
{
// Writing in shared places: extraction, copies, moves, removals, mode changes (and whatever else is not a
// query).
inline constexpr const char* writeAction = "com.veltraneaudio.helper.write";
// "installUpdate": replacing the installed application.
inline constexpr const char* updateAction = "com.veltraneaudio.helper.install-update";

// The member of a refusal reply that says why: "denied", "dismissed" or "unavailable" (no polkit authority
// could be asked). The reply is {"result": false, "value": text, "authorisation": why}.
inline constexpr const char* authorisationId = "authorisation";

// The reply to a request whose sender polkit did not authorise.
nlohmann::json refusalReply(const platform::AuthorisationResult& result, const std::string& action);

// The polkit policy file ("<action id prefix>.policy") that declares both actions. Defaults: no for any
// and for inactive sessions, an administrator's password kept for a while (auth_admin_keep) for active
// ones; an administrator can relax them with polkit rules.
inline constexpr const char* policyFileName = "com.veltraneaudio.helper.policy";
std::string polkitPolicyText();
} // namespace VACore::PrivilegedHelper
