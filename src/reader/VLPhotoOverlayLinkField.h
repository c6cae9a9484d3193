#pragma once

#include <gtkmm/label.h>

#include <optional>
#include <string>

namespace vl {

// The link text in a photo window's footer: one line in the link colour, cut at its end,
// underlined while the pointer is over it and a destination is set. Plain text, never markup.
class VLPhotoOverlayLinkField : public Gtk::Label
{
public:
    VLPhotoOverlayLinkField();

    // The URL the footer opens; its text becomes the tooltip. None clears both.
    void setDestinationURL(const std::optional<std::string>& url);
    const std::optional<std::string>& destinationURL() const { return m_destinationURL; }
    void setDisplayString(const std::string& text);
    const std::string& displayString() const { return m_displayString; }
    bool isHovering() const { return m_isHovering; }

private:
    void updateTextAttributes();

    bool m_isHovering = false;
    std::optional<std::string> m_destinationURL;
    std::string m_displayString;
};

} // namespace vl
