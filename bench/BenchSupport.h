#pragma once

#include "standin/StandIn.h"

#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vl::bench {

// A new folder under the temporary directory, to hold a run's cache and data homes away from the
// user's; empty, with the reason printed, when it cannot be made.
inline std::string makeTemporaryHome()
{
    std::string home = (std::filesystem::temp_directory_path() / "vesket-bench-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::perror("mkdtemp");
        return {};
    }
    return home;
}

// A temporary home as makeTemporaryHome makes, with the cache, data and settings folders of the
// process pointed into it, so a window's files stay out of the user's; empty when it cannot be
// made.
inline std::string useTemporaryXdgHomes()
{
    std::string home = makeTemporaryHome();
    if (home.empty()) {
        return home;
    }
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const std::string folder = home + "/" + name;
        std::filesystem::create_directories(folder);
        g_setenv(name, folder.c_str(), TRUE);
    }
    return home;
}

// The stand-in on a thread of its own with a main context of its own, so that a child process
// the benchmark times does only the program's work. setUp runs on that thread once the
// stand-in has started; when it answers false the stand-in stops and baseURL() stays empty.
class StandInThread
{
public:
    explicit StandInThread(std::function<bool(standin::StandIn&)> setUp = {})
        : m_setUp(std::move(setUp))
    {
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        m_started.wait(lock, [this] { return m_ready; });
    }
    ~StandInThread()
    {
        if (m_loop) {
            g_main_context_invoke(
                m_context,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                m_loop);
        }
        m_thread.join();
    }
    StandInThread(const StandInThread&) = delete;
    StandInThread& operator=(const StandInThread&) = delete;

    // Empty when the stand-in did not start.
    const std::string& baseURL() const { return m_baseURL; }
    const std::string& token() const { return m_token; }

private:
    void run()
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        {
            standin::StandIn standIn;
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            if (standIn.start(0).ok() && (!m_setUp || m_setUp(standIn))) {
                m_baseURL = standIn.baseURL();
                m_token = standIn.demoToken();
                m_context = context;
                m_loop = loop;
            }
            {
                std::lock_guard lock(m_mutex);
                m_ready = true;
            }
            m_started.notify_one();
            if (m_loop) {
                g_main_loop_run(loop);
            }
            standIn.stop();
            g_main_loop_unref(loop);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::function<bool(standin::StandIn&)> m_setUp;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_started;
    bool m_ready = false;
    std::string m_baseURL;
    std::string m_token;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
};

// Turns the default main context until the condition holds.
inline void runUntil(const std::function<bool()>& done)
{
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

// Has the allocator merge the small blocks that earlier work freed, so a timed part does not
// pay for what the one before it let go; the memory stays with the process (trimming it would
// make the timed part take fresh pages instead). A request of this size, below the size the
// allocator maps on its own, merges the freed small blocks first.
inline void settleHeap()
{
    std::free(std::malloc(64 * 1024));
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace vl::bench
