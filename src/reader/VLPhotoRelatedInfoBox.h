#pragma once

#include "reader/VLPhotoOverlayLinkField.h"

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>

namespace vl {

// The footer of a photo window: a band along the bottom holding the link to the image's post.
// A click anywhere on it, released inside, opens the post.
class VLPhotoRelatedInfoBox : public Gtk::Box
{
public:
    static constexpr int kHeight = 40;

    VLPhotoRelatedInfoBox();

    void setDestinationURL(const std::optional<std::string>& url);
    const std::optional<std::string>& destinationURL() const { return m_destinationURL; }
    VLPhotoOverlayLinkField& linkField() { return m_linkField; }
    // Called with the destination when a click on the footer should open it.
    void setOpenHandler(std::function<void(const std::string& url)> handler)
    {
        m_open = std::move(handler);
    }

private:
    std::optional<std::string> m_destinationURL;
    VLPhotoOverlayLinkField m_linkField;
    std::function<void(const std::string& url)> m_open;
};

} // namespace vl
