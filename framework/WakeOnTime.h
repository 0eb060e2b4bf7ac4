// For source ports that release items at given times: makes the calling
// thread's timed waits end on time.
#pragma once

// Once per thread: reduces the kernel's timer slack for the thread to the
// minimum, and asks for real-time scheduling where the system grants it
// (keeping normal scheduling, silently, where it does not). Cheap to call
// on every port call after the first.
void wake_on_time();
