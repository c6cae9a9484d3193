/*
 * Sets up the whole server's routes by passing one StandIn to each group's function in turn.
 */
#include "standin/RouteGroups.h"

namespace vl::standin {

void addAllRoutes(StandIn& standIn)
{
    addSignInRoutes(standIn);
    addMediaRoutes(standIn);
    addEntriesRoutes(standIn);
    addSubscriptionsRoutes(standIn);
    addHighlightsRoutes(standIn);
    addListsRoutes(standIn);
    addMicropubRoutes(standIn);
}

} // namespace vl::standin
