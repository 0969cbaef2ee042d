#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qwcore::Api
{
// One store request before it is sent: the method name and its data object (common fields included).
struct RequestData
{
    nlohmann::json data;
    std::string method;
};
} // namespace qwcore::Api
