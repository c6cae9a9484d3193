#pragma once

#include "service/VLClient.h"
#include "standin/StandIn.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::test {

// The client over real HTTP against the stand-in on loopback, and one of its entries to keep
// highlights of. Each call below waits on the main loop for the service's answer.
class HighlightsLoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override;

    std::vector<VLHighlight> fetchAll();
    std::vector<VLHighlight> fetchEntry(int64_t id);
    // The service's identifier of the highlight it made; none when it refused.
    std::optional<std::string> createOnService(int64_t id, const std::string& text, int64_t start,
                                               int64_t end);
    OptionalError deleteHighlight(const VLHighlight& highlight);

    ScopedXdgHome xdg;
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    service::RequestOwner requestOwner;
    int64_t entryID = 0;
};

} // namespace vl::test
