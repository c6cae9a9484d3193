/*
 * Splits a fake player into a thin object and a state record shared with the test. Calls on the
 * player write to the record, and the test answers by firing the stored handlers through
 * setStatus, completeSeek and reachEnd. The factory also holds each record, so it can be read
 * after the player is gone.
 */
#pragma once

#include "podcast/MediaPlayer.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vl::test {

// A player the test drives by hand: it records what the pane asks of it, and reports status,
// seeks and the end of the episode only when the test says so.
struct FakeMediaPlayerState
{
    std::string uri;
    bool playing = false;
    // NaN stands for a position not known yet, which differs from 0, the start.
    double current = std::numeric_limits<double>::quiet_NaN();
    double duration = std::numeric_limits<double>::quiet_NaN();
    double rate = 1.0;
    // Tells an explicit setRate(1.0) apart from the untouched default of 1.0.
    bool rateWasSet = false;
    podcast::MediaPlayerStatus status = podcast::MediaPlayerStatus::Preparing;
    std::string errorMessage;
    bool failedOnTheSource = true;
    std::vector<double> seeks;
    std::vector<podcast::MediaPlayer::SeekCompletion> pendingSeeks;
    std::function<void()> statusChanged;
    std::function<void()> endOfEpisode;
    bool destroyed = false;

    void setStatus(podcast::MediaPlayerStatus value)
    {
        status = value;
        if (statusChanged) {
            statusChanged();
        }
    }
    // Ends the oldest seek still open.
    void completeSeek(bool finished)
    {
        // Needs an open seek. The completion leaves the list before it runs, so it may start
        // another seek without disturbing the list.
        auto completion = pendingSeeks.front();
        pendingSeeks.erase(pendingSeeks.begin());
        if (finished) {
            current = seeks.back();
        }
        if (completion) {
            completion(finished);
        }
    }
    void reachEnd()
    {
        if (endOfEpisode) {
            endOfEpisode();
        }
    }
};

class FakeMediaPlayer : public podcast::MediaPlayer
{
public:
    explicit FakeMediaPlayer(std::shared_ptr<FakeMediaPlayerState> state)
        : m_state(std::move(state))
    {}
    // The record outlives the player, which lets a test see that the player was released.
    ~FakeMediaPlayer() override { m_state->destroyed = true; }

    void play() override { m_state->playing = true; }
    void pause() override { m_state->playing = false; }
    void seek(double seconds, SeekCompletion completion) override
    {
        // The position stays where it was until the test calls completeSeek.
        m_state->seeks.push_back(seconds);
        m_state->pendingSeeks.push_back(std::move(completion));
    }
    double currentSeconds() const override { return m_state->current; }
    double durationSeconds() const override { return m_state->duration; }
    podcast::MediaPlayerStatus status() const override { return m_state->status; }
    std::string errorMessage() const override { return m_state->errorMessage; }
    bool failedOnTheSource() const override { return m_state->failedOnTheSource; }
    void setRate(double rate) override
    {
        m_state->rate = rate;
        m_state->rateWasSet = true;
    }
    void setStatusChangedHandler(std::function<void()> handler) override
    {
        m_state->statusChanged = std::move(handler);
    }
    void setEndOfEpisodeHandler(std::function<void()> handler) override
    {
        m_state->endOfEpisode = std::move(handler);
    }

private:
    std::shared_ptr<FakeMediaPlayerState> m_state;
};

// Makes fake players and keeps the state of each, newest last.
struct FakeMediaPlayerFactory
{
    std::vector<std::shared_ptr<FakeMediaPlayerState>> players;

    podcast::MediaPlayerFactory factory()
    {
        // The lambda refers to this object, which must outlive it and not move.
        return [this](const std::string& uri) {
            auto state = std::make_shared<FakeMediaPlayerState>();
            state->uri = uri;
            players.push_back(state);
            return std::unique_ptr<podcast::MediaPlayer>(new FakeMediaPlayer(state));
        };
    }
    // Valid once a player has been made.
    FakeMediaPlayerState& last() { return *players.back(); }
};

} // namespace vl::test
