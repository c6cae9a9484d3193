# Runs the guard check on a small tree with known cases and checks that it fails and names
# exactly the hand-written guards, and none of the callbacks that only look like them.
# Run as: cmake -DCHECK=<CheckGuards.cmake> -DWORK_DIR=<scratch folder> -P CheckGuardsTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckTestSupport.cmake)
source(podcast/Player.cpp [[
void Player::start()
{
    std::weak_ptr<char> alive = m_lifetime;
    m_queue->dispatch([this, alive] {
        if (alive.lock()) {
            fail();
        }
    });
    m_timer = m_queue->repeating(1, [alive, this, count](int ticks) {
        if (!alive.expired()) {
            tick(ticks);
        }
    });
}]])
source(reader/Page.cpp [[
void Page::load()
{
    m_client->fetch(m_requests, [this, living = std::weak_ptr<void>(m_lifetime),
                                 key](const OptionalError& error) {
        if (!living.lock()) {
            return;
        }
        finish(key, error);
    });
    m_view->seek(2, [this, token, generation](bool done) {
        if (done && token.lock() && generation == m_generation) {
            settle();
        }
    });
}]])
source(timeline/Menus.cpp [[
void Menus::make()
{
    m_view->setHandler(platform::guarded(m_lifetime, [this] { run(); }));
    const std::weak_ptr<Menus> weakSelf = weak_from_this();
    const auto add = [this, weakSelf](const char* name) {
        action(name)->connect([weakSelf](int) {
            if (auto self = weakSelf.lock()) {
                self->run();
            }
        });
    };
    m_routes[index] = {this, name};
    m_round->whenDone([this, round] { round->answer(true); });
}]])

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(expected
    "src/podcast/Player.cpp:4: guards `this` by hand with \"alive\""
    "src/podcast/Player.cpp:9: guards `this` by hand with \"alive\""
    "src/reader/Page.cpp:3: guards `this` by hand with \"living\""
    "src/reader/Page.cpp:10: guards `this` by hand with \"token\""
    "4 callback\\(s\\) guard their owner by hand")
# The guarded form, a token locked into a pointer of its own, and other captures of `this`.
set(allowed "src/timeline/Menus.cpp" "\"key\"" "\"count\"" "\"generation\"" "\"round\"")
expect_check_output(${result} "${output}" EXPECTED ${expected} UNEXPECTED ${allowed})
