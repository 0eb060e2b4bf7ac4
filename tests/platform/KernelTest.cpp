#include <Locker.h>
#include <OS.h>

#include <VantrelTest.h>

using vantrel::testing::kDeadline;
using vantrel::testing::WaitFor;

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The number of threads blocked on a semaphore, from its count.
int32 Waiters(sem_id sem)
{
	int32 count = 0;
	get_sem_count(sem, &count);
	return count < 0 ? -count : 0;
}

}  // namespace

TEST(Semaphore, CountsAndPolls)
{
	sem_id sem = create_sem(2, "counting");
	ASSERT_GT(sem, 0);
	EXPECT_EQ(acquire_sem(sem), B_OK);
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0), B_OK);
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
	EXPECT_EQ(release_sem_etc(sem, 3, 0), B_OK);
	int32 count;
	EXPECT_EQ(get_sem_count(sem, &count), B_OK);
	EXPECT_EQ(count, 3);
	EXPECT_EQ(acquire_sem_etc(sem, 3, 0, 0), B_OK);
	EXPECT_EQ(create_sem(-1, "negative"), B_BAD_VALUE);
	EXPECT_EQ(delete_sem(sem), B_OK);
}

TEST(Semaphore, RelativeAndAbsoluteTimeouts)
{
	sem_id sem = create_sem(0, "timeouts");
	bigtime_t start = system_time();
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 20000), B_TIMED_OUT);
	EXPECT_GE(system_time() - start, 20000);

	start = system_time();
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, start + 20000), B_TIMED_OUT);
	EXPECT_GE(system_time(), start + 20000);
	// An absolute time already past fails at once.
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, start - 1), B_TIMED_OUT);

	// A release before the timeout ends the wait successfully.
	std::thread releaser([&] {
		snooze(10000);
		release_sem(sem);
	});
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, kDeadline), B_OK);
	releaser.join();
	delete_sem(sem);
}

TEST(Semaphore, DeletionWakesEveryWaiterAndStaysInvalid)
{
	sem_id sem = create_sem(0, "doomed");
	constexpr int kThreads = 4;
	std::atomic<int> badId{0};
	std::vector<std::thread> threads;
	for (int i = 0; i < kThreads; i++) {
		threads.emplace_back([&, i] {
			status_t status = i % 2 ? acquire_sem(sem)
									: acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 60 * kDeadline);
			if (status == B_BAD_SEM_ID)
				badId++;
		});
	}
	ASSERT_TRUE(WaitFor([&] { return Waiters(sem) == kThreads; }));
	EXPECT_EQ(delete_sem(sem), B_OK);
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(badId, kThreads);

	// Every later call on the id fails the same way, and the id is not
	// handed out again.
	int32 count;
	EXPECT_EQ(acquire_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(release_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(get_sem_count(sem, &count), B_BAD_SEM_ID);
	EXPECT_EQ(delete_sem(sem), B_BAD_SEM_ID);
	sem_id next = create_sem(0, "next");
	EXPECT_NE(next, sem);
	delete_sem(next);
}

TEST(Semaphore, WaitersAreServedInOrder)
{
	sem_id sem = create_sem(0, "fifo");
	std::vector<int> order;
	std::mutex lock;
	std::vector<std::thread> threads;
	for (int i = 0; i < 3; i++) {
		threads.emplace_back([&, i] {
			acquire_sem(sem);
			std::lock_guard<std::mutex> guard(lock);
			order.push_back(i);
		});
		ASSERT_TRUE(WaitFor([&] { return Waiters(sem) == i + 1; }));
	}
	for (int i = 0; i < 3; i++) {
		release_sem(sem);
		ASSERT_TRUE(WaitFor([&] {
			std::lock_guard<std::mutex> guard(lock);
			return int(order.size()) == i + 1;
		}));
	}
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
	delete_sem(sem);
}

// A release that lands while the other thread is between its spin and its
// sleep must still be taken: round trips with the partner's pace varying
// around the spin bound, each wait with a deadline so a lost release fails
// instead of hanging.
TEST(Semaphore, HandOffsLoseNoReleaseAcrossSpinAndSleep)
{
	sem_id ping = create_sem(0, "ping");
	sem_id pong = create_sem(0, "pong");
	constexpr int kRounds = 20000;
	std::atomic<int> answered{0};
	std::thread partner([&] {
		for (int i = 0; i < kRounds; i++) {
			if (acquire_sem_etc(ping, 1, B_RELATIVE_TIMEOUT, kDeadline) != B_OK)
				return;
			// Busy for 0 to 60 us, so some waits are caught spinning and
			// some have given up and gone to sleep.
			bigtime_t until = system_time() + (i * 7919) % 61;
			while (system_time() < until) {
			}
			answered++;
			release_sem(pong);
		}
	});
	int completed = 0;
	for (int i = 0; i < kRounds; i++) {
		release_sem(ping);
		if (acquire_sem_etc(pong, 1, B_RELATIVE_TIMEOUT, kDeadline) != B_OK)
			break;
		completed++;
	}
	partner.join();
	EXPECT_EQ(completed, kRounds);
	EXPECT_EQ(answered.load(), kRounds);
	delete_sem(ping);
	delete_sem(pong);
}

namespace {

status_t ReturnData(void* data)
{
	return status_t(reinterpret_cast<intptr_t>(data));
}

status_t RecordSelf(void* data)
{
	*static_cast<thread_id*>(data) = find_thread(nullptr);
	return B_OK;
}

}  // namespace

TEST(Locker, NestsAndOnlyItsOwnerUnlocks)
{
	BLocker locker("nesting");
	ASSERT_TRUE(locker.Lock());
	ASSERT_TRUE(locker.Lock());
	EXPECT_EQ(locker.CountLocks(), 2);
	EXPECT_TRUE(locker.IsLocked());
	EXPECT_EQ(locker.LockingThread(), find_thread(nullptr));
	std::thread other([&] {
		locker.Unlock();  // not the owner: ignored
		EXPECT_FALSE(locker.IsLocked());
		EXPECT_EQ(locker.LockWithTimeout(0), B_TIMED_OUT);
		EXPECT_EQ(locker.LockWithTimeout(20000), B_TIMED_OUT);
	});
	other.join();
	EXPECT_EQ(locker.CountLocks(), 2);
	EXPECT_EQ(locker.UnlockFully(), 2);
	EXPECT_EQ(locker.LockingThread(), -1);
	std::thread taker([&] {
		EXPECT_EQ(locker.LockWithTimeout(0), B_OK);
		locker.Unlock();
	});
	taker.join();
	locker.RestoreLocks(2);
	EXPECT_EQ(locker.CountLocks(), 2);
	locker.Unlock();
	locker.Unlock();
	EXPECT_EQ(locker.CountLocks(), 0);
}

// Threads contending with plain, nested and timed locks: every increment
// is made alone, a waiter blocked at the unlock gets the lock, and a timed
// wait gives up only while the lock stays held.
TEST(Locker, ExcludesUnderContention)
{
	BLocker locker;
	long counter = 0;
	constexpr int kThreads = 4, kRounds = 20000;
	std::vector<std::thread> threads;
	std::atomic<int> timedOut{0};
	for (int t = 0; t < kThreads; t++)
		threads.emplace_back([&, t] {
			for (int i = 0; i < kRounds; i++) {
				if (t == 0 && i % 7 == 0) {
					if (locker.LockWithTimeout(1) != B_OK) {
						timedOut++;
						i--;
						continue;
					}
				} else {
					locker.Lock();
				}
				if (i % 5 == 0)
					locker.Lock();
				long seen = counter;
				if (i % 64 == 0)
					std::this_thread::yield();
				counter = seen + 1;
				if (i % 5 == 0)
					locker.Unlock();
				locker.Unlock();
			}
		});
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(counter, long(kThreads) * kRounds);
	EXPECT_EQ(locker.CountLockRequests(), 0);

	ASSERT_TRUE(locker.Lock());
	std::atomic<bool> got{false};
	std::thread waiter([&] {
		got = locker.Lock();
		locker.Unlock();
	});
	ASSERT_TRUE(WaitFor([&] { return locker.CountLockRequests() == 2; }));
	EXPECT_FALSE(got);
	locker.Unlock();
	waiter.join();
	EXPECT_TRUE(got);
}

TEST(Thread, SpawnedSuspendedResumedAndJoined)
{
	thread_id seen = -1;
	thread_id thread = spawn_thread(RecordSelf, "recorder", B_NORMAL_PRIORITY, &seen);
	ASSERT_GT(thread, 0);
	thread_info info;
	ASSERT_EQ(get_thread_info(thread, &info), B_OK);
	EXPECT_STREQ(info.name, "recorder");
	EXPECT_EQ(info.state, B_THREAD_SUSPENDED);
	EXPECT_EQ(seen, -1);  // not started yet
	EXPECT_EQ(resume_thread(thread), B_OK);
	status_t result = -1;
	EXPECT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, B_OK);
	EXPECT_EQ(seen, thread);

	thread = spawn_thread(ReturnData, "value", B_NORMAL_PRIORITY, reinterpret_cast<void*>(42));
	// Waiting for a thread that was never resumed starts it.
	EXPECT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, 42);
	EXPECT_EQ(wait_for_thread(thread, &result), B_BAD_THREAD_ID);
}

TEST(Thread, PrioritiesAreRecordedAndReported)
{
	thread_id self = find_thread(nullptr);
	EXPECT_EQ(find_thread(nullptr), self);
	thread_info info;
	ASSERT_EQ(get_thread_info(self, &info), B_OK);
	int32 old = info.priority;
	EXPECT_EQ(set_thread_priority(self, B_DISPLAY_PRIORITY), old);
	ASSERT_EQ(get_thread_info(self, &info), B_OK);
	EXPECT_EQ(info.priority, B_DISPLAY_PRIORITY);
	// A real-time priority never fails the caller, whether or not the
	// operating system grants real-time scheduling.
	EXPECT_EQ(set_thread_priority(self, B_REAL_TIME_PRIORITY), B_DISPLAY_PRIORITY);
	ASSERT_EQ(get_thread_info(self, &info), B_OK);
	EXPECT_EQ(info.priority, B_REAL_TIME_PRIORITY);
	set_thread_priority(self, old);
	EXPECT_FALSE(platform_realtime_granted(self));
	EXPECT_EQ(set_thread_priority(123456789, 10), B_BAD_THREAD_ID);
}

TEST(Clock, SnoozeUntilAndMonotonic)
{
	bigtime_t start = system_time();
	snooze_until(start + 5000, B_SYSTEM_TIMEBASE);
	EXPECT_GE(system_time(), start + 5000);
	snooze(2000);
	EXPECT_GE(system_time(), start + 7000);
}
