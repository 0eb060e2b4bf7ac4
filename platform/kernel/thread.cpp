// Threads on POSIX threads: created suspended, joined by id, with a
// recorded priority. Threads that the platform did not spawn (the main
// thread, threads of the standard library) get an id the first time they
// ask for one.

#include <OS.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

// One record per thread known to the platform, whether spawned here or registered on first use;
// the table and the thread itself share it through shared_ptr.
struct ThreadRecord {
	thread_id id = -1;
	std::string name;
	// The priority is atomic because set_thread_priority and _get_thread_info read and write it
	// without the record's lock.
	std::atomic<int32> priority{B_NORMAL_PRIORITY};
	// The realtime flag is true only after ApplyScheduling succeeded in setting SCHED_RR.
	std::atomic<bool> realtime{false};
	thread_func func = nullptr;
	void* data = nullptr;
	pthread_t handle{};
	// The spawned flag is false for lazily registered threads, which cannot be resumed, waited for
	// or killed.
	bool spawned = false;

	// The lock guards resumed, cancelled, done, exitStatus and the name; cv signals changes to the
	// first three.
	std::mutex lock;
	std::condition_variable cv;
	bool resumed = false;
	bool cancelled = false;
	bool done = false;
	status_t exitStatus = B_OK;
};

// exit_thread throws ThreadExit so that a spawned thread unwinds back into Trampoline, which then
// records its status.
struct ThreadExit {
	status_t status;
};

// sTableLock guards only the id table, never a record's own fields.
std::mutex sTableLock;
std::unordered_map<thread_id, std::shared_ptr<ThreadRecord>>& Table()
{
	static auto* table = new std::unordered_map<thread_id, std::shared_ptr<ThreadRecord>>;
	return *table;
}
// Spawned and lazily registered threads draw ids from the same counter, starting at 1.
std::atomic<thread_id> sNextId{1};

// Keeps the current thread's record; for threads registered lazily it
// removes the record again when the thread ends.
struct CurrentThread {
	std::shared_ptr<ThreadRecord> record;
	bool lazy = false;
	~CurrentThread()
	{
		if (record && lazy) {
			std::lock_guard<std::mutex> guard(sTableLock);
			Table().erase(record->id);
		}
	}
};
// Each thread has its own CurrentThread; its destructor runs when that thread ends.
thread_local CurrentThread tCurrent;

std::shared_ptr<ThreadRecord> Lookup(thread_id id)
{
	std::lock_guard<std::mutex> guard(sTableLock);
	auto it = Table().find(id);
	return it == Table().end() ? nullptr : it->second;
}

ThreadRecord& Current()
{
	// A thread not spawned here gets a record and id on its first call, and is marked lazy so its
	// record leaves the table when it ends.
	if (!tCurrent.record) {
		auto record = std::make_shared<ThreadRecord>();
		record->id = sNextId.fetch_add(1);
		record->handle = pthread_self();
		// pthread names fit in 16 bytes including the terminator; if the lookup fails the name
		// stays empty.
		char name[16] = "";
		pthread_getname_np(pthread_self(), name, sizeof(name));
		record->name = name;
		{
			std::lock_guard<std::mutex> guard(sTableLock);
			Table().emplace(record->id, record);
		}
		tCurrent.record = record;
		tCurrent.lazy = true;
	}
	return *tCurrent.record;
}

// Applies the operating system's scheduling for a platform priority.
// Real-time priorities ask for SCHED_RR; without permission the thread
// keeps normal scheduling.
bool ApplyScheduling(pthread_t handle, int32 priority)
{
	if (priority >= B_REAL_TIME_DISPLAY_PRIORITY) {
		sched_param param{};
		int lo = sched_get_priority_min(SCHED_RR);
		int hi = sched_get_priority_max(SCHED_RR);
		int span = B_MAX_PRIORITY - B_REAL_TIME_DISPLAY_PRIORITY;
		// The range from B_REAL_TIME_DISPLAY_PRIORITY to B_MAX_PRIORITY is spread linearly over
		// SCHED_RR's range with truncating division: with lo 1 and hi 99, a priority halfway along
		// the span gets 1 + 98 / 2 = 50.
		param.sched_priority = lo + (hi - lo) * (priority - B_REAL_TIME_DISPLAY_PRIORITY) / span;
		// Only a priority above B_MAX_PRIORITY could exceed hi; such values are capped.
		if (param.sched_priority > hi)
			param.sched_priority = hi;
		return pthread_setschedparam(handle, SCHED_RR, &param) == 0;
	}
	int policy = 0;
	sched_param param{};
	// A lower priority returns a thread that is under another policy to SCHED_OTHER, and false
	// clears the realtime flag.
	if (pthread_getschedparam(handle, &policy, &param) == 0 && policy != SCHED_OTHER) {
		param.sched_priority = 0;
		pthread_setschedparam(handle, SCHED_OTHER, &param);
	}
	return false;
}

void* Trampoline(void* arg)
{
	// The heap-allocated shared_ptr passed by spawn_thread is copied and then deleted, so the
	// thread owns one reference for its whole life.
	std::shared_ptr<ThreadRecord> record(*static_cast<std::shared_ptr<ThreadRecord>*>(arg));
	delete static_cast<std::shared_ptr<ThreadRecord>*>(arg);
	tCurrent.record = record;
	// The thread is marked not lazy, so its ending leaves the record in the table for
	// wait_for_thread to collect.
	tCurrent.lazy = false;
	// The name is cut to 15 characters to fit pthread's 16-byte name limit.
	pthread_setname_np(pthread_self(), record->name.substr(0, 15).c_str());

	bool run;
	{
		std::unique_lock<std::mutex> guard(record->lock);
		// The thread blocks until resume_thread, wait_for_thread or kill_thread sets resumed or
		// cancelled.
		record->cv.wait(guard, [&] { return record->resumed || record->cancelled; });
		run = !record->cancelled;
	}
	// Real-time scheduling is applied by the thread itself after start, using whatever priority
	// was last set while it was suspended.
	if (record->priority >= B_REAL_TIME_DISPLAY_PRIORITY)
		record->realtime = ApplyScheduling(pthread_self(), record->priority);

	status_t status = B_OK;
	if (run) {
		try {
			status = record->func(record->data);
		} catch (const ThreadExit& exit) {
			status = exit.status;
		}
	}
	{
		std::lock_guard<std::mutex> guard(record->lock);
		// done and the status are written under the lock, and notify_all then wakes every waiter
		// in wait_for_thread_etc.
		record->done = true;
		record->exitStatus = status;
	}
	record->cv.notify_all();
	return nullptr;
}

}  // namespace

thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data)
{
	if (!func)
		return B_BAD_VALUE;
	auto record = std::make_shared<ThreadRecord>();
	record->id = sNextId.fetch_add(1);
	record->name = name ? std::string(name, strnlen(name, B_OS_NAME_LENGTH - 1)) : "";
	// The priority is clamped to [0, B_MAX_PRIORITY]; set_thread_priority uses
	// B_LOWEST_ACTIVE_PRIORITY as its floor instead.
	record->priority = priority < 0 ? 0 : (priority > B_MAX_PRIORITY ? B_MAX_PRIORITY : priority);
	record->func = func;
	record->data = data;
	record->spawned = true;

	pthread_attr_t attr;
	pthread_attr_init(&attr);
	// The thread is detached: waiting goes through the record's done flag, never pthread_join.
	pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
	auto* arg = new std::shared_ptr<ThreadRecord>(record);
	{
		std::lock_guard<std::mutex> guard(sTableLock);
		// The record enters the table before the thread exists, and is removed again if creation
		// fails.
		Table().emplace(record->id, record);
	}
	int err = pthread_create(&record->handle, &attr, Trampoline, arg);
	pthread_attr_destroy(&attr);
	if (err != 0) {
		delete arg;
		std::lock_guard<std::mutex> guard(sTableLock);
		Table().erase(record->id);
		return B_NO_MORE_THREADS;
	}
	return record->id;
}

status_t resume_thread(thread_id thread)
{
	auto record = Lookup(thread);
	if (!record)
		return B_BAD_THREAD_ID;
	{
		std::lock_guard<std::mutex> guard(record->lock);
		// Only a spawned thread that has not yet been resumed or finished can be resumed; a second
		// call gets B_BAD_THREAD_STATE.
		if (!record->spawned || record->resumed || record->done)
			return B_BAD_THREAD_STATE;
		record->resumed = true;
	}
	record->cv.notify_all();
	return B_OK;
}

status_t wait_for_thread_etc(thread_id thread, uint32 flags, bigtime_t timeout,
	status_t* returnValue)
{
	auto record = Lookup(thread);
	if (!record || !record->spawned)
		return B_BAD_THREAD_ID;
	// A thread waiting for itself would block forever, so it is refused.
	if (tCurrent.record == record)
		return B_DONT_DO_THAT;
	std::unique_lock<std::mutex> guard(record->lock);
	if (!record->resumed && !record->cancelled) {
		// Waiting for a thread that was never started starts it.
		record->resumed = true;
		record->cv.notify_all();
	}
	bool timed = (flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT)) != 0
		&& timeout != B_INFINITE_TIMEOUT;
	if (timed) {
		// With a relative timeout of 0 or less the deadline has already passed, so an unfinished
		// thread yields B_WOULD_BLOCK at once.
		bigtime_t deadline = (flags & B_ABSOLUTE_TIMEOUT) ? timeout : system_time() + timeout;
		while (!record->done) {
			bigtime_t now = system_time();
			if (now >= deadline)
				return (flags & B_RELATIVE_TIMEOUT) && timeout <= 0 ? status_t(B_WOULD_BLOCK) : status_t(B_TIMED_OUT);
			record->cv.wait_for(guard, std::chrono::microseconds(deadline - now));
		}
	} else {
		record->cv.wait(guard, [&] { return record->done; });
	}
	if (returnValue)
		*returnValue = record->exitStatus;
	guard.unlock();
	std::lock_guard<std::mutex> tableGuard(sTableLock);
	// The record is removed after the wait, so a second wait for the same id returns
	// B_BAD_THREAD_ID.
	Table().erase(thread);
	return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* returnValue)
{
	return wait_for_thread_etc(thread, 0, 0, returnValue);
}

status_t kill_thread(thread_id thread)
{
	auto record = Lookup(thread);
	if (!record)
		return B_BAD_THREAD_ID;
	std::lock_guard<std::mutex> guard(record->lock);
	// Only a spawned thread still waiting for resume can be cancelled; Trampoline then skips func
	// and finishes.
	if (record->spawned && !record->resumed && !record->done) {
		record->cancelled = true;
		record->exitStatus = B_INTERRUPTED;
		record->cv.notify_all();
		return B_OK;
	}
	// A running thread cannot be stopped safely from outside.
	return B_NOT_ALLOWED;
}

void exit_thread(status_t status)
{
	// A thread not spawned here has no Trampoline to catch the exception, so it ends through
	// pthread_exit and no status is recorded.
	if (tCurrent.record && tCurrent.record->spawned)
		throw ThreadExit{status};
	pthread_exit(nullptr);
}

thread_id find_thread(const char* name)
{
	// Passing a null name also registers the caller if it has no record yet.
	if (!name)
		return Current().id;
	std::lock_guard<std::mutex> guard(sTableLock);
	// The search is linear and returns the first match in the unordered map's order.
	for (auto& [id, record] : Table())
		if (record->name == name)
			return id;
	return B_NAME_NOT_FOUND;
}

status_t rename_thread(thread_id thread, const char* newName)
{
	auto record = Lookup(thread);
	if (!record || !newName)
		return record ? status_t(B_BAD_VALUE) : status_t(B_BAD_THREAD_ID);
	std::lock_guard<std::mutex> guard(record->lock);
	// Only the record's name changes; the pthread name set in Trampoline stays as it was.
	record->name.assign(newName, strnlen(newName, B_OS_NAME_LENGTH - 1));
	return B_OK;
}

status_t set_thread_priority(thread_id thread, int32 newPriority)
{
	std::shared_ptr<ThreadRecord> record;
	// find_thread(nullptr) makes sure the caller has a record, which is then used without a table
	// lookup.
	if (thread == find_thread(nullptr))
		record = tCurrent.record;
	else
		record = Lookup(thread);
	if (!record)
		return B_BAD_THREAD_ID;
	if (newPriority < B_LOWEST_ACTIVE_PRIORITY)
		newPriority = B_LOWEST_ACTIVE_PRIORITY;
	if (newPriority > B_MAX_PRIORITY)
		newPriority = B_MAX_PRIORITY;
	// The old priority is returned in place of a status.
	int32 old = record->priority.exchange(newPriority);
	bool started;
	{
		std::lock_guard<std::mutex> guard(record->lock);
		started = !record->spawned || record->resumed;
	}
	// A spawned thread not yet resumed keeps only the new value, which Trampoline applies when it
	// starts; lazily registered threads count as started.
	if (started && !record->done)
		record->realtime = ApplyScheduling(record->handle, newPriority);
	return old;
}

status_t suspend_thread(thread_id thread)
{
	// Suspending is never supported; only the id is checked.
	return Lookup(thread) ? status_t(B_NOT_ALLOWED) : status_t(B_BAD_THREAD_ID);
}

status_t _get_thread_info(thread_id id, thread_info* info, size_t size)
{
	if (!info || size < sizeof(thread_info))
		return B_BAD_VALUE;
	std::shared_ptr<ThreadRecord> record;
	if (id == find_thread(nullptr))
		record = tCurrent.record;
	else
		record = Lookup(id);
	if (!record)
		return B_BAD_THREAD_ID;
	memset(info, 0, sizeof(*info));
	info->thread = record->id;
	info->team = getpid();
	{
		std::lock_guard<std::mutex> guard(record->lock);
		strncpy(info->name, record->name.c_str(), B_OS_NAME_LENGTH - 1);
		// A thread reads as suspended only while spawned and not yet resumed.
		if (record->spawned && !record->resumed)
			info->state = B_THREAD_SUSPENDED;
		else
			info->state = B_THREAD_RUNNING;
	}
	info->priority = record->priority;
	return B_OK;
}

bool platform_current_thread_realtime()
{
	return tCurrent.record && tCurrent.record->realtime.load(std::memory_order_relaxed);
}

bool platform_realtime_granted(thread_id thread)
{
	auto record = thread == find_thread(nullptr) ? tCurrent.record : Lookup(thread);
	return record && record->realtime;
}

status_t snooze(bigtime_t amount)
{
	// A non-positive amount returns at once without sleeping.
	if (amount <= 0)
		return B_OK;
	return snooze_until(system_time() + amount, B_SYSTEM_TIMEBASE);
}

status_t snooze_etc(bigtime_t amount, int timeBase, uint32 flags)
{
	// The time base is passed on, but snooze_until ignores it.
	if (flags & B_ABSOLUTE_TIMEOUT)
		return snooze_until(amount, timeBase);
	return snooze(amount);
}

status_t snooze_until(bigtime_t time, int)
{
	timespec ts;
	ts.tv_sec = time / 1000000;
	ts.tv_nsec = (time % 1000000) * 1000;
	if (time < 0)
		return B_OK;
	// The sleep is until an absolute CLOCK_MONOTONIC time, the same clock system_time reads, so
	// retrying after EINTR keeps the original deadline.
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
	}
	return B_OK;
}

bigtime_t system_time(void)
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	// Monotonic microseconds, unaffected by changes to the wall clock.
	return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bigtime_t real_time_clock_usecs(void)
{
	timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

uint32 real_time_clock(void)
{
	// Wall-clock seconds, truncated to 32 bits.
	return uint32(time(nullptr));
}

void debugger(const char* message)
{
	fprintf(stderr, "debugger: %s\n", message ? message : "");
	abort();
}

bool platform_first_on_thread(const void* key)
{
	// A thread asks with a handful of keys at most.
	thread_local std::vector<const void*> seen;
	// The first call with a key on a thread returns true and every later call returns false; the
	// keys are kept per thread.
	if (std::find(seen.begin(), seen.end(), key) != seen.end())
		return false;
	seen.push_back(key);
	return true;
}
