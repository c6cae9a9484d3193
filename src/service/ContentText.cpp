#include "service/ContentText.h"

#include <functional>

namespace vl::service {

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
    stored.m_length = length;
    stored.m_size = size;
    stored.m_hash = hash;
    return stored;
}

uint64_t ContentText::hashOf(std::string_view text)
{
    return std::hash<std::string_view>{}(text);
}

std::string ContentText::str() const
{
    return m_source ? m_source->textAt(m_offset, m_length) : m_text;
}

uint64_t ContentText::hash() const
{
    return m_source ? m_hash : hashOf(m_text);
}

} // namespace vl::service
