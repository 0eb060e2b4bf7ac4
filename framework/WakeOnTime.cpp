#include "WakeOnTime.h"

#include <OS.h>

#include <sys/prctl.h>

void wake_on_time()
{
	static const char key = 0;
	if (!platform_first_on_thread(&key))
		return;
	// Timed waits of this thread may end up to the slack late (50 us by
	// default); 1 ns is the least the kernel takes.
	prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
	set_thread_priority(find_thread(nullptr), B_REAL_TIME_DISPLAY_PRIORITY);
}
