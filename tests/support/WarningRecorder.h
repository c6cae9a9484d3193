#pragma once

#include <string>
#include <vector>

namespace vl::test {

// Collects the warnings and criticals that GTK and GDK log while it lives, so that a test can
// show that driving a window makes the toolkit complain of nothing. Every message still goes
// on to the usual log output. Main thread only; one recorder at a time.
class WarningRecorder
{
public:
    WarningRecorder();
    ~WarningRecorder();
    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    // "Domain: message", in the order logged.
    std::vector<std::string> warnings() const;
};

} // namespace vl::test
