#include <Autolock.h>
#include <Locker.h>
#include <Looper.h>

#include <chrono>

BLocker::BLocker() {}
BLocker::BLocker(const char*) {}
BLocker::BLocker(bool) {}
BLocker::BLocker(const char*, bool) {}
BLocker::~BLocker()
{
	// A thread whose Unlock is still waking a waiter holds fMutex; the
	// thread that took the lock after it may be the one destroying it.
	std::lock_guard<std::mutex> guard(fMutex);
}

bool platform_current_thread_realtime();

namespace {

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#elif defined(__aarch64__)
	asm volatile("yield" ::: "memory");
#endif
}

// Locks are held for short stretches: a thread that finds one held tries
// again for about a microsecond (127 pauses) before it goes to sleep
// (never at a real-time priority, where spinning could starve the holder).
constexpr int32 kSpinRounds = 7;

}  // namespace

bool BLocker::Lock()
{
	return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
	thread_id self = find_thread(nullptr);
	if (fOwner.load(std::memory_order_relaxed) == self) {
		fCount.store(fCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
		return B_OK;
	}
	status_t status = Acquire(timeout);
	if (status != B_OK)
		return status;
	fOwner.store(self, std::memory_order_relaxed);
	fCount.store(1, std::memory_order_relaxed);
	return B_OK;
}

status_t BLocker::Acquire(bigtime_t timeout)
{
	int32 expected = 0;
	if (fState.compare_exchange_strong(expected, 1, std::memory_order_acquire))
		return B_OK;
	fRequests.fetch_add(1, std::memory_order_relaxed);
	if (timeout != 0 && !platform_current_thread_realtime()) {
		for (int32 round = 0, pauses = 1; round < kSpinRounds; round++, pauses <<= 1) {
			for (int32 i = 0; i < pauses; i++)
				CpuRelax();
			expected = 0;
			if (fState.load(std::memory_order_relaxed) == 0
				&& fState.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
				fRequests.fetch_sub(1, std::memory_order_relaxed);
				return B_OK;
			}
		}
	}
	const bool timed = timeout != B_INFINITE_TIMEOUT;
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::microseconds(timed && timeout > 0 ? timeout : 0);
	std::unique_lock<std::mutex> guard(fMutex);
	// Marking the lock contended before looking makes the holder's unlock
	// notify; whoever finds it free this way owns it (marked contended,
	// which costs at most one needless notify).
	while (fState.exchange(2, std::memory_order_acquire) != 0) {
		if (!timed) {
			fCondition.wait(guard);
		} else if (fCondition.wait_until(guard, deadline) == std::cv_status::timeout) {
			if (fState.exchange(2, std::memory_order_acquire) == 0)
				break;
			fRequests.fetch_sub(1, std::memory_order_relaxed);
			return B_TIMED_OUT;
		}
	}
	fRequests.fetch_sub(1, std::memory_order_relaxed);
	return B_OK;
}

void BLocker::Unlock()
{
	if (fOwner.load(std::memory_order_relaxed) != find_thread(nullptr))
		return;
	int32 count = fCount.load(std::memory_order_relaxed);
	if (count == 0)
		return;
	fCount.store(count - 1, std::memory_order_relaxed);
	if (count > 1)
		return;
	fOwner.store(-1, std::memory_order_relaxed);
	int32 expected = 1;
	if (fState.compare_exchange_strong(expected, 0, std::memory_order_release))
		return;
	// Threads may be waiting: the lock is let go and a waiter woken with
	// fMutex held, so that whoever takes the lock next (and may destroy
	// it) cannot do so before this call is done with it.
	std::lock_guard<std::mutex> guard(fMutex);
	fState.store(0, std::memory_order_release);
	fCondition.notify_one();
}

int32 BLocker::UnlockFully()
{
	if (fOwner.load(std::memory_order_relaxed) != find_thread(nullptr))
		return 0;
	int32 count = fCount.load(std::memory_order_relaxed);
	if (count == 0)
		return 0;
	fCount.store(1, std::memory_order_relaxed);
	Unlock();
	return count;
}

void BLocker::RestoreLocks(int32 count)
{
	if (count <= 0)
		return;
	Lock();
	fCount.store(fCount.load(std::memory_order_relaxed) + count - 1, std::memory_order_relaxed);
}

thread_id BLocker::LockingThread() const
{
	return fOwner.load(std::memory_order_relaxed);
}

bool BLocker::IsLocked() const
{
	return fOwner.load(std::memory_order_relaxed) == find_thread(nullptr);
}

int32 BLocker::CountLocks() const
{
	return fCount.load(std::memory_order_relaxed);
}

int32 BLocker::CountLockRequests() const
{
	return fRequests.load(std::memory_order_relaxed) + (fState.load(std::memory_order_relaxed) != 0 ? 1 : 0);
}

BAutolock::BAutolock(BLocker* locker) : fLocker(locker), fLocked(locker && locker->Lock()) {}
BAutolock::BAutolock(BLocker& locker) : fLocker(&locker), fLocked(locker.Lock()) {}
BAutolock::BAutolock(BLooper* looper) : fLooper(looper), fLocked(looper && looper->Lock()) {}

BAutolock::~BAutolock() { Unlock(); }

void BAutolock::Unlock()
{
	if (!fLocked)
		return;
	fLocked = false;
	if (fLocker)
		fLocker->Unlock();
	else if (fLooper)
		fLooper->Unlock();
}
