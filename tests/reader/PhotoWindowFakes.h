/*
 * Fakes for the network and for a photo window's widgets, driven by hand from a test. The
 * transport stores each request with its completion and leaves it pending until the test calls
 * answer or fail with its index. The window fake stores what it is told in public fields, which
 * tests read and set directly, and works out its geometry from the stored window and viewport
 * sizes. It has no viewport until allocate runs or the test sets one, so scrolling and the visible
 * rectangle work from a default size before that.
 */
#pragma once

#include "platform/HttpTransport.h"
#include "reader/PhotoWindowUi.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::test {

// A transport whose answers the test hands out one by one, in any order; a cancelled request
// stays unanswered, so a late answer can still arrive as it may from the network.
class HandOutTransport : public platform::HttpTransport
{
public:
    struct Sent
    {
        platform::HttpRequest request;
        platform::HttpCompletion completion;
        // Shared with the Task that send returns, so a cancel made through the task can be read
        // here even after the task is gone.
        std::shared_ptr<bool> cancelled;
    };

    std::shared_ptr<platform::HttpTask> send(platform::HttpRequest request,
                                             platform::HttpCompletion completion) override
    {
        auto cancelled = std::make_shared<bool>(false);
        // Entries are appended in sending order and not removed here, so the first request stays
        // at index 0 however many follow.
        sent.push_back({std::move(request), std::move(completion), cancelled});
        struct Task : platform::HttpTask
        {
            std::shared_ptr<bool> flag;
            void cancel() override { *flag = true; }
        };
        auto task = std::make_shared<Task>();
        task->flag = cancelled;
        return task;
    }

    void answer(size_t index, long status, std::string body)
    {
        platform::HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        // The response carries the request's own address, as if no redirect took place.
        response.url = sent.at(index).request.url;
        // Copied out before it runs, because a completion may send another request, and the
        // push_back in send could then move the vector's elements while the stored function is
        // still running.
        auto completion = sent.at(index).completion;
        completion(std::move(response));
    }

    void fail(size_t index, std::string message)
    {
        auto completion = sent.at(index).completion;
        completion(Error{"test", 1, std::move(message)});
    }

    std::vector<Sent> sent;
};

// A photo window's widgets as plain values. The window manager it stands for gives the window
// the size asked for at once, keeping the header bar's height above the photo's area, unless
// the test makes it refuse.
class FakePhotoWindowUi : public reader::PhotoWindowUi
{
public:
    void setEvents(reader::PhotoWindowUiEvents given) override { events = std::move(given); }
    void present() override { ++presented; }
    void close() override { ++closed; }
    void setTitle(const std::string& text) override { title = text; }
    void setZoomEnabled(bool in, bool out) override
    {
        zoomInEnabled = in;
        zoomOutEnabled = out;
    }
    void setRelatedPost(const std::optional<std::string>& url,
                        const std::string& displayString) override
    {
        relatedURL = url;
        relatedText = displayString;
    }
    void setLoading(bool on) override { loading = on; }
    void setLoadFailureShown(bool shown) override { failureShown = shown; }
    std::optional<reader::PhotoSize> viewportSize() const override { return viewport; }
    reader::PhotoSize windowSize() const override { return window; }
    void setWindowSize(reader::PhotoSize size) override
    {
        // Recorded before the refusal check, so a test can see which size was asked for even when
        // the window keeps its old one.
        askedSizes.push_back(size);
        if (refusesResize) {
            return;
        }
        window = size;
        // Before allocate there is no viewport and none is made here. Afterwards it follows at
        // once: a window of 800 by 650 leaves 800 by 600 for the photo.
        if (viewport) {
            viewport = reader::PhotoSize{size.width, size.height - kHeaderHeight};
        }
    }
    std::optional<reader::PhotoSize> screenSize() const override { return screen; }
    void setLayout(const reader::PhotoLayout& given, const platform::Image& photo) override
    {
        layout = given;
        image = photo;
    }
    reader::PhotoRect visibleRect() const override
    {
        const reader::PhotoSize visible = viewport.value_or(reader::PhotoSize{});
        return {origin.x, origin.y, visible.width, visible.height};
    }
    void scrollToOrigin(reader::PhotoPoint point) override
    {
        const reader::PhotoSize visible = viewport.value_or(reader::PhotoSize{});
        // Clamped against the canvas of the last setLayout, so a layout has to be set before a
        // scroll position means anything.
        origin = reader::clampedScrollOrigin(point, layout.canvas, visible);
    }
    void hidePhoto() override { photoShown = false; }
    void fadeInPhoto() override { photoShown = true; }

    // The photo's area gets its size, as GTK lays the window out.
    void allocate()
    {
        viewport = reader::PhotoSize{window.width, window.height - kHeaderHeight};
        if (events.viewportAllocated) {
            events.viewportAllocated();
        }
    }

    static constexpr double kHeaderHeight = 50;

    reader::PhotoWindowUiEvents events;
    int presented = 0;
    int closed = 0;
    std::string title;
    bool zoomInEnabled = false;
    bool zoomOutEnabled = false;
    std::optional<std::string> relatedURL;
    std::string relatedText;
    bool loading = false;
    bool failureShown = false;
    std::optional<reader::PhotoSize> viewport;
    reader::PhotoSize window;
    // Optional so that a test can clear it and act out a desktop whose screen size is not known.
    std::optional<reader::PhotoSize> screen = reader::PhotoSize{1600, 1200};
    std::vector<reader::PhotoSize> askedSizes;
    bool refusesResize = false;
    reader::PhotoLayout layout;
    platform::Image image;
    reader::PhotoPoint origin;
    bool photoShown = false;
};

} // namespace vl::test
