// A recursive lock that any thread may wait for, with a timed variant.
#pragma once

#include <OS.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

class BLocker {
public:
	BLocker();
	explicit BLocker(const char* name);
	explicit BLocker(bool benaphoreStyle);
	BLocker(const char* name, bool benaphoreStyle);
	virtual ~BLocker();

	status_t InitCheck() const { return B_OK; }

	bool Lock();
	status_t LockWithTimeout(bigtime_t timeout);
	void Unlock();

	thread_id LockingThread() const;
	bool IsLocked() const;
	int32 CountLocks() const;
	int32 CountLockRequests() const;
	sem_id Sem() const { return -1; }

	// Releases every nesting level held by the calling thread and returns
	// how many there were; RestoreLocks() takes them again.
	int32 UnlockFully();
	void RestoreLocks(int32 count);

private:
	BLocker(const BLocker&) = delete;
	BLocker& operator=(const BLocker&) = delete;

	// Takes the lock for a thread that does not hold it.
	status_t Acquire(bigtime_t timeout);

	// 0 free, 1 held, 2 held while threads may wait on fCondition. The
	// uncontended lock and unlock are one atomic operation each; fMutex
	// and fCondition are only for threads that have to wait.
	std::atomic<int32> fState{0};
	std::atomic<thread_id> fOwner{-1};
	// Nesting depth, written by the owner only.
	std::atomic<int32> fCount{0};
	std::atomic<int32> fRequests{0};
	std::mutex fMutex;
	std::condition_variable fCondition;
};
