// Back-pressure for a bounded store of an element (a queue, a node store):
// a producer that finds it full waits here until the consumer makes room,
// instead of dropping. The host decides which threads may wait (never the
// thread that drains the store itself, as in a loop of cords); a producer
// that may not wait, or whose wait the host ends because the run stops,
// is told so and drops and counts as before.
#pragma once

#include <Locker.h>
#include <OS.h>

#include <atomic>
#include <mutex>

class RoomWait {
public:
	// owner is the element (its handle), whose drops the host reports.
	explicit RoomWait(const void* owner);
	~RoomWait();
	RoomWait(const RoomWait&) = delete;
	RoomWait& operator=(const RoomWait&) = delete;

	// Producer side, called with `lock` held after finding the store full:
	// lets go of the lock (every nesting level), sleeps until the consumer
	// calls Notify, the wait is closed or the host ends it, and takes the
	// lock again. True when the caller should look for room again; false
	// when it must not wait: it drops what it has and counts it.
	bool Wait(BLocker& lock);
	bool Wait(std::unique_lock<std::mutex>& lock);

	// Consumer side, after making room (with or without the lock): true
	// while a producer waits, so that Notify is only paid for then.
	bool Waiting() const { return fWaiters.load(std::memory_order_acquire) > 0; }
	// Wakes the waiting producers.
	void Notify();

	// Ends every wait, now and later (the element closes).
	void Close();

private:
	template <class Unlock, class Relock>
	bool Sleep(Unlock unlock, Relock relock);
	static void Wake(void* self);

	const void* fOwner;
	sem_id fRoom;
	std::atomic<int32> fWaiters{0};
	std::atomic<bool> fClosed{false};
};
