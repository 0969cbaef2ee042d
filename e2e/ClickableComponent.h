#pragma once

namespace quillfen::e2e
{
// A component of the application's own that "click-component" can click besides the framework's standard
// components.
class ClickableComponent
{
public:
    virtual ~ClickableComponent() = default;
    virtual void click() = 0;
    virtual void doubleClick() = 0;
};
} // namespace quillfen::e2e
