#include "support/LoadGenerator.h"

#include <glib.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl::test {

LoadGenerator::LoadGenerator(unsigned boundSeconds, unsigned cores)
{
    CPU_ZERO(&m_formerCores);
    if (cores > 0 && sched_getaffinity(0, sizeof m_formerCores, &m_formerCores) == 0) {
        cpu_set_t kept;
        CPU_ZERO(&kept);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &m_formerCores)) {
                CPU_SET(cpu, &kept);
                ++taken;
            }
        }
        m_confined = sched_setaffinity(0, sizeof kept, &kept) == 0;
    }
    // One busy process for each core this thread may use now; two on a small machine.
    const guint busy = g_get_num_processors() * (m_confined ? 2 : 1);
    const pid_t parent = getpid();
    for (guint index = 0; index < busy; ++index) {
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
    if (m_confined) {
        sched_setaffinity(0, sizeof m_formerCores, &m_formerCores);
    }
}

} // namespace vl::test
