#pragma once

#include "platform/MainQueue.h"

#include <gtkmm/widget.h>

namespace vl::mainwindow {

// The header bar's networking indicator: the theme's working icon turning once a second, as
// the toolkit's spinner shows it, but moved on in steps by a timer of its own. The toolkit's
// spinner is a style animation that has the window's frame clock paint every frame of the
// display for as long as it turns, a whole sync long; this one has a frame painted only for
// each of its steps, and none while it is hidden. Main thread only.
class NetworkingSpinnerWidget : public Gtk::Widget
{
public:
    static constexpr int kStepsPerTurn = 20;
    static constexpr unsigned kStepMilliseconds = 1000 / kStepsPerTurn;

    explicit NetworkingSpinnerWidget(int size);
    ~NetworkingSpinnerWidget() override;

    void set_spinning(bool spinning);
    bool get_spinning() const { return m_spinning; }
    // How many steps it has turned since it was made.
    int steps() const { return m_steps; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;
    void on_unmap() override;

private:
    void updateTimer();

    int m_size;
    bool m_spinning = false;
    int m_steps = 0;
    platform::TimerHandle m_timer;
};

} // namespace vl::mainwindow
