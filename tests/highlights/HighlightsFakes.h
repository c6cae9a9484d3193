/*
 * Stands in for the panel's widgets in tests without a display. Calls from the controller store
 * their values in public fields, which a test reads back, and a test sets fields such as search
 * and selected to play the user. Setting them tells the controller nothing, so a test calls the
 * controller itself where a real widget would send a signal. Alerts pile up in order and stay
 * until the test calls answer.
 */
#pragma once

#include "highlights/HighlightsUi.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl::test {

// The highlights panel's widgets as plain values, with the alerts recorded and answerable.
class FakeHighlightsUi : public highlights::HighlightsUi
{
public:
    // Holds confirmations and warnings alike, so their order can be checked in one list.
    struct Alert
    {
        std::string message;
        std::string detail;
        std::function<void(bool confirmed)> answer;
    };

    void present() override
    {
        visible = true;
        presents += 1;
    }
    void hide() override { visible = false; }
    bool isVisible() const override { return visible; }
    std::string searchText() const override { return search; }
    void setSearchText(const std::string& text) override { search = text; }
    void focusSearchField() override { searchFocused = true; }
    void setHeader(const highlights::HighlightsHeader& value) override { header = value; }
    void setBusy(bool value) override { busy = value; }
    void reloadRows() override { reloads += 1; }
    void setEmptyText(const std::string& title, const std::string& detail) override
    {
        emptyText = title + "\n" + detail;
    }
    std::optional<int64_t> selectedRow() const override { return selected; }
    void selectRow(std::optional<int64_t> row) override { selected = row; }
    bool focusList() override
    {
        listFocused = true;
        return acceptsFocus;
    }
    bool presentConfirmation(const std::string& message, const std::string& detail,
                             const std::string&, std::function<void(bool)> answer) override
    {
        alerts.push_back({message, detail, std::move(answer)});
        // The alert is recorded even when hasWindow is false; only the returned value differs.
        return hasWindow;
    }
    bool presentWarning(const std::string& message, const std::string& detail,
                        std::function<void()> dismissed) override
    {
        // Wrapped to take an answer too, so that answer() need not know which kind came last.
        alerts.push_back({message, detail, [dismissed](bool) { dismissed(); }});
        return hasWindow;
    }

    // Answers the last alert (a warning is dismissed whatever the answer).
    void answer(bool confirmed)
    {
        // Copied out first: the callback may present another alert, and the growing vector would
        // move the function while it runs. At least one alert must have been recorded.
        auto answer = alerts.back().answer;
        answer(confirmed);
    }

    bool visible = false;
    int presents = 0;
    std::string search;
    bool searchFocused = false;
    highlights::HighlightsHeader header;
    bool busy = false;
    int reloads = 0;
    std::string emptyText;
    std::optional<int64_t> selected;
    bool listFocused = false;
    // A test clears this to play a list that refuses the focus.
    bool acceptsFocus = true;
    bool hasWindow = true;
    std::vector<Alert> alerts;
};

} // namespace vl::test
