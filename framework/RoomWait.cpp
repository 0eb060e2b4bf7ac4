#include "RoomWait.h"

RoomWait::RoomWait(const void* owner) : fOwner(owner), fRoom(create_sem(0, "room"))
{
}

RoomWait::~RoomWait()
{
	Close();
}

template <class Unlock, class Relock>
bool RoomWait::Sleep(Unlock unlock, Relock relock)
{
	if (fClosed.load(std::memory_order_acquire))
		return false;
	// Counted before the lock is let go: a consumer that makes room after
	// that sees the waiter and releases the semaphore, whose count keeps
	// the wake-up until the acquire below.
	fWaiters.fetch_add(1, std::memory_order_acq_rel);
	int64 ticket = 0;
	if (!platform_begin_wait(fOwner, Wake, this, &ticket)) {
		fWaiters.fetch_sub(1, std::memory_order_acq_rel);
		return false;
	}
	unlock();
	status_t status = acquire_sem(fRoom);
	relock();
	platform_end_wait(ticket);
	fWaiters.fetch_sub(1, std::memory_order_acq_rel);
	return status == B_OK && !fClosed.load(std::memory_order_acquire);
}

bool RoomWait::Wait(BLocker& lock)
{
	int32 held = 0;
	return Sleep([&] { held = lock.UnlockFully(); }, [&] { lock.RestoreLocks(held); });
}

bool RoomWait::Wait(std::unique_lock<std::mutex>& lock)
{
	return Sleep([&] { lock.unlock(); }, [&] { lock.lock(); });
}

void RoomWait::Notify()
{
	int32 waiters = fWaiters.load(std::memory_order_acquire);
	if (waiters > 0)
		release_sem_etc(fRoom, waiters, 0);
}

void RoomWait::Wake(void* self)
{
	static_cast<RoomWait*>(self)->Notify();
}

void RoomWait::Close()
{
	if (fClosed.exchange(true, std::memory_order_acq_rel))
		return;
	delete_sem(fRoom);
}
