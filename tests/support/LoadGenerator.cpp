#include "support/LoadGenerator.h"

#include <glib.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl::test {

LoadGenerator::LoadGenerator(unsigned boundSeconds)
{
    const guint cores = g_get_num_processors(); // the cores this process may use
    const pid_t parent = getpid();
    for (guint index = 0; index < cores; ++index) {
        const pid_t child = fork();
        if (child == 0) {
            // Only system calls from here on: the parent has threads, and the child spins.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(0); // the test went before the child could ask to go with it
            }
            alarm(boundSeconds);
            volatile unsigned long spin = 0;
            for (;;) {
                spin = spin + 1;
            }
        }
        if (child > 0) {
            m_children.push_back(child);
        }
    }
}

LoadGenerator::~LoadGenerator()
{
    for (pid_t child : m_children) {
        kill(child, SIGKILL);
    }
    for (pid_t child : m_children) {
        waitpid(child, nullptr, 0);
    }
}

} // namespace vl::test
