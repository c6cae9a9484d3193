#pragma once

#include <string>
#include <vector>

namespace vl::standin {

class StandIn;

// The hostile services the program's memory is checked against, by name:
//   "highlights"  the account holds 50,000 highlights
//   "bookmarks"   the account holds 250,000 bookmarks
//   "conversation" every conversation holds 100,000 replies, all of them mentions of the account
//   "feed-choices" every new feed's address offers 50,000 feeds to choose from
//   "subscriptions" the account follows 50,000 feeds more, each with an avatar of its own
//   "huge-image"  every icon, avatar and photo is a 20,000 x 20,000 PNG
//   "large-photo" every photo is an 8,000 x 5,000 PNG with alpha, the most a photo window takes
//   "animated-image" every icon, avatar and photo is an animated WebP of 3,000 one-pixel
//                 frames on a 3,400 x 3,400 canvas
//   "endless"     every GET the service answers (lists, images, audio) never ends
const std::vector<std::string>& hostileCaseNames();

// Sets the case up through the stand-in's overrides, after its first start (the seed data
// must be there). False for a name that is none of the cases.
bool applyHostileCase(StandIn& standIn, const std::string& name);

} // namespace vl::standin
