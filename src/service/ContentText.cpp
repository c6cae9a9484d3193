#include "service/ContentText.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace vl::service {

namespace {

class HeldText final : public StoredTexts
{
public:
    explicit HeldText(std::string text) : m_text(std::move(text)) {}

    std::string textAt(size_t, size_t) const override { return m_text; }

private:
    std::string m_text;
};

uint32_t sizeField(size_t size)
{
    return static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
}

} // namespace

ContentText::ContentText(std::string text)
{
    if (text.empty()) {
        return;
    }
    m_size = sizeField(text.size());
    m_hash = hashOf(text);
    m_offset = kHeld;
    m_source = std::make_shared<HeldText>(std::move(text));
}

ContentText ContentText::stored(std::shared_ptr<const StoredTexts> source, size_t offset,
                                size_t length, std::string_view text)
{
    return stored(std::move(source), offset, length, text.size(), hashOf(text));
}

ContentText ContentText::stored(std::shared_ptr<const StoredTexts> source, size_t offset,
                                size_t length, size_t size, uint64_t hash)
{
    ContentText stored;
    stored.m_source = std::move(source);
    stored.m_offset = offset;
    stored.m_length = sizeField(length);
    stored.m_size = sizeField(size);
    stored.m_hash = hash;
    return stored;
}

uint64_t ContentText::hashOf(std::string_view text)
{
    return std::hash<std::string_view>{}(text);
}

std::string ContentText::str() const
{
    return m_source ? m_source->textAt(m_offset, m_length) : std::string();
}

uint64_t ContentText::hash() const
{
    return m_source ? m_hash : hashOf(std::string_view());
}

} // namespace vl::service
