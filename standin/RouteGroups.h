#pragma once

namespace vl::standin {

class StandIn;

// One function per endpoint group, each in its own Routes<Group>.cpp. A group registers its
// routes with StandIn::addRoute and keeps its data in StandIn::state(). To add a group,
// declare its function here and call it from addAllRoutes (RouteGroups.cpp).
void addSignInRoutes(StandIn& standIn);
void addMediaRoutes(StandIn& standIn);
void addEntriesRoutes(StandIn& standIn);
void addSubscriptionsRoutes(StandIn& standIn);
void addHighlightsRoutes(StandIn& standIn);
void addListsRoutes(StandIn& standIn);
void addMicropubRoutes(StandIn& standIn);

struct Request;
struct Response;
// The Micropub source query ("q=source"), which shares its route with the configuration query.
Response answerMicropubSource(StandIn& standIn, const Request& request);

void addAllRoutes(StandIn& standIn);

} // namespace vl::standin
