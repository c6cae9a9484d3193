#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace vl {

namespace writing {

// Whoever handles the editor page's messages.
class ScriptMessageTarget
{
public:
    virtual ~ScriptMessageTarget() = default;
    virtual void userContentController(const std::string& name, const nlohmann::json& body) = 0;
};

} // namespace writing

// Hands the editor page's messages on to its target, held weakly, so the web view that keeps
// its handler does not keep the composer alive. Main thread only.
class VLNewPostWeakScriptMessageHandler
{
public:
    explicit VLNewPostWeakScriptMessageHandler(std::weak_ptr<writing::ScriptMessageTarget> target)
        : m_target(std::move(target))
    {}

    // Passes the message on unchanged; nothing once the target is gone.
    void userContentController(const std::string& name, const nlohmann::json& body) const
    {
        if (auto target = m_target.lock()) {
            target->userContentController(name, body);
        }
    }

private:
    std::weak_ptr<writing::ScriptMessageTarget> m_target;
};

} // namespace vl
