/*
 * Each change to a variable first records what it held, or that it was absent, and the destructor
 * plays that record back, so the changes end with the scope.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{
// Sets environment variables for the life of the object and restores the earlier values afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const std::string& name, const std::string& value) { set(name, value); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        // Undone newest first, so a variable changed twice ends as it began: absent, then set to 1
        // and to 2, it goes back to 1 and then is removed.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

    ScopedEnvironment& set(const std::string& name, const std::string& value)
    {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }

    ScopedEnvironment& unset(const std::string& name)
    {
        remember(name);
        unsetenv(name.c_str());
        return *this;
    }

private:
    void remember(const std::string& name)
    {
        // Null means absent, which is kept apart from empty. The text is copied, as a later setenv
        // may invalidate the pointer.
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
} // namespace testsupport
