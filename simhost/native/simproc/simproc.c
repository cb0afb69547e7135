/* Stand-in for the program that owns a simulated window: it does nothing and
 * never outlives the process that started it. */
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(void) {
    pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 1;
    /* The parent may have gone before the request took effect. */
    if (getppid() != parent) return 0;
    for (;;) pause();
}
