// Counting semaphores with FIFO hand-off. Each waiter queues with the count
// it needs; releases grant counts to the queue head first, so a thread that
// releases and re-acquires at once cannot overtake a thread already waiting.
//
// A wait has two phases. While nobody is queued, a thread first spins for a
// bounded number of rounds, watching the count without the lock; a release
// that arrives within a few microseconds is taken without a sleep and a
// wake-up. The bound adapts per semaphore: a spin that succeeds lets the next
// one run a little longer than it needed, a spin that fails halves the bound,
// so a thread waiting for sparse input soon spins hardly at all and a diagram
// at rest costs nothing. Threads at a real-time priority never spin.

#include <OS.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <thread>

#include <unistd.h>

// True when the calling thread runs with real-time scheduling.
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

// The spin budget is kept in pause instructions. A wait that went to sleep
// and was granted within kMaxSpinUs would have been caught by a spin that
// long, so the budget grows to cover it; a wait that slept longer (sparse
// input) halves it, and at zero a thread goes straight to sleep.
constexpr bigtime_t kMaxSpinUs = 50;
constexpr int32 kMaxPauses = 16;
// A timed wait spins only when its timeout is well beyond the spin.
constexpr bigtime_t kSpinTimeoutFloor = 4 * kMaxSpinUs;

// Pause instructions per microsecond on this machine, measured once.
int32 PausesPerUs()
{
	static const int32 perUs = [] {
		constexpr int32 kTrial = 20000;
		bigtime_t start = system_time();
		for (int32 i = 0; i < kTrial; i++)
			CpuRelax();
		bigtime_t spent = std::max<bigtime_t>(system_time() - start, 1);
		return std::clamp<int32>(int32(kTrial / spent), 1, 1000);
	}();
	return perUs;
}

std::atomic<bool> sSpinning{true};

// A semaphore's lock is held for a few dozen instructions: a thread that
// finds it taken retries for a moment before sleeping in the kernel, where
// both the sleep and the wake-up cost microseconds.
void LockBriefly(std::mutex& mutex)
{
	for (int i = 0; i < 64; i++) {
		if (mutex.try_lock())
			return;
		CpuRelax();
	}
	mutex.lock();
}

bool SpinningHelps()
{
	static const bool several = std::thread::hardware_concurrency() > 1;
	return several && sSpinning.load(std::memory_order_relaxed);
}

struct Waiter {
	int32 count;
	bool granted = false;
	std::condition_variable cv;
};

struct Semaphore {
	std::mutex lock;
	int64 count = 0;
	bool deleted = false;
	// Mirrors for the spin phase, written under the lock, read without it.
	std::atomic<int64> available{0};
	std::atomic<int32> queued{0};
	std::atomic<bool> gone{false};
	std::atomic<int32> spinners{0};
	std::atomic<int32> spinBudget{0};
	std::string name;
	thread_id latestHolder = -1;
	// A vector keeps its capacity as waiters come and go, so waiting does
	// not allocate once the queue has been as long as it gets.
	std::vector<Waiter*> waiters;

	void GrantWaiters()
	{
		while (!waiters.empty() && waiters.front()->count <= count) {
			Waiter* w = waiters.front();
			waiters.erase(waiters.begin());
			count -= w->count;
			w->granted = true;
			w->cv.notify_one();
		}
		Publish();
	}

	void Publish()
	{
		available.store(count, std::memory_order_release);
		queued.store(int32(waiters.size()), std::memory_order_release);
	}

	// Waits without the lock, within the budget, for `need` to become
	// available while nobody is queued. True when it saw it.
	bool Spin(int32 need)
	{
		int32 budget = spinBudget.load(std::memory_order_relaxed);
		if (budget == 0)
			return false;
		spinners.fetch_add(1, std::memory_order_acq_rel);
		int32 spent = 0;
		int32 pauses = 1;
		bool seen = false;
		while (spent < budget) {
			if (gone.load(std::memory_order_acquire)
				|| available.load(std::memory_order_acquire) >= need) {
				seen = true;
				break;
			}
			if (queued.load(std::memory_order_acquire) != 0)
				break;
			for (int32 i = 0; i < pauses; i++)
				CpuRelax();
			spent += pauses;
			if (pauses < kMaxPauses)
				pauses <<= 1;
		}
		spinners.fetch_sub(1, std::memory_order_acq_rel);
		return seen;
	}

	// Adapts the budget to a wait that had to sleep for `slept` us.
	void Learn(bigtime_t slept)
	{
		int32 budget = spinBudget.load(std::memory_order_relaxed);
		if (slept <= kMaxSpinUs) {
			int32 cover = int32(std::min<bigtime_t>(2 * slept + 2, kMaxSpinUs)) * PausesPerUs();
			budget = std::max(budget, cover);
		} else {
			budget /= 2;
			if (budget < PausesPerUs())
				budget = 0;
		}
		spinBudget.store(budget, std::memory_order_relaxed);
	}
};

// Every acquire and release looks its semaphore up: lookups share the lock,
// only creating and deleting take it alone.
std::shared_mutex sTableLock;
std::unordered_map<sem_id, std::shared_ptr<Semaphore>>& Table()
{
	static auto* table = new std::unordered_map<sem_id, std::shared_ptr<Semaphore>>;
	return *table;
}
std::atomic<sem_id> sNextId{1};
constexpr size_t kMaxSems = 65536;

std::shared_ptr<Semaphore> Lookup(sem_id id)
{
	std::shared_lock<std::shared_mutex> guard(sTableLock);
	auto it = Table().find(id);
	if (it == Table().end())
		return nullptr;
	return it->second;
}

}  // namespace

void platform_set_sem_spinning(bool enabled)
{
	sSpinning.store(enabled, std::memory_order_relaxed);
}

sem_id create_sem(int32 count, const char* name)
{
	if (count < 0)
		return B_BAD_VALUE;
	auto sem = std::make_shared<Semaphore>();
	sem->count = count;
	sem->Publish();
	if (name)
		sem->name.assign(name, strnlen(name, B_OS_NAME_LENGTH - 1));
	std::lock_guard<std::shared_mutex> guard(sTableLock);
	if (Table().size() >= kMaxSems)
		return B_NO_MORE_SEMS;
	sem_id id = sNextId.fetch_add(1);
	if (id <= 0)
		return B_NO_MORE_SEMS;
	Table().emplace(id, std::move(sem));
	return id;
}

status_t delete_sem(sem_id id)
{
	std::shared_ptr<Semaphore> sem;
	{
		std::lock_guard<std::shared_mutex> guard(sTableLock);
		auto it = Table().find(id);
		if (it == Table().end())
			return B_BAD_SEM_ID;
		sem = std::move(it->second);
		Table().erase(it);
	}
	std::lock_guard<std::mutex> guard(sem->lock);
	sem->deleted = true;
	sem->gone.store(true, std::memory_order_release);
	for (Waiter* w : sem->waiters)
		w->cv.notify_one();
	sem->waiters.clear();
	return B_OK;
}

status_t acquire_sem(sem_id id)
{
	return acquire_sem_etc(id, 1, 0, 0);
}

status_t acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout)
{
	if (count <= 0)
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> sem = Lookup(id);
	if (!sem)
		return B_BAD_SEM_ID;

	const bool timed = (flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT)) != 0
		&& timeout != B_INFINITE_TIMEOUT;
	bigtime_t deadline = 0;
	if (timed) {
		if (flags & B_ABSOLUTE_TIMEOUT)
			deadline = timeout;
		else
			deadline = timeout <= 0 ? 0 : system_time() + timeout;
	}

	LockBriefly(sem->lock);
	std::unique_lock<std::mutex> guard(sem->lock, std::adopt_lock);
	if (sem->deleted)
		return B_BAD_SEM_ID;
	if (sem->waiters.empty() && sem->count >= count) {
		sem->count -= count;
		sem->Publish();
		sem->latestHolder = find_thread(nullptr);
		return B_OK;
	}
	const bool mayBlockLong = !timed || (flags & B_RELATIVE_TIMEOUT ? timeout : deadline - system_time())
		> kSpinTimeoutFloor;
	const bool maySpin = mayBlockLong && SpinningHelps() && !platform_current_thread_realtime();
	if (maySpin && sem->waiters.empty()) {
		guard.unlock();
		sem->Spin(count);
		LockBriefly(sem->lock);
		guard = std::unique_lock<std::mutex>(sem->lock, std::adopt_lock);
		if (sem->deleted)
			return B_BAD_SEM_ID;
		// Checked whether or not the spin saw it: a release may have come
		// between the last look and taking the lock.
		if (sem->waiters.empty() && sem->count >= count) {
			sem->count -= count;
			sem->Publish();
			sem->latestHolder = find_thread(nullptr);
			return B_OK;
		}
	}
	if (timed && ((flags & B_RELATIVE_TIMEOUT) ? timeout <= 0 : deadline <= system_time()))
		return (flags & B_RELATIVE_TIMEOUT) && timeout <= 0 ? status_t(B_WOULD_BLOCK) : status_t(B_TIMED_OUT);

	Waiter self;
	self.count = count;
	sem->waiters.push_back(&self);
	sem->Publish();
	const bigtime_t asleep = maySpin ? system_time() : 0;
	while (!self.granted && !sem->deleted) {
		if (!timed) {
			self.cv.wait(guard);
			continue;
		}
		bigtime_t now = system_time();
		if (now >= deadline)
			break;
		self.cv.wait_for(guard, std::chrono::microseconds(deadline - now));
	}
	if (self.granted) {
		if (maySpin)
			sem->Learn(system_time() - asleep);
		sem->latestHolder = find_thread(nullptr);
		return B_OK;
	}
	if (sem->deleted)
		return B_BAD_SEM_ID;
	// Timed out: leave the queue, and let a smaller request behind us
	// have what is there.
	sem->waiters.erase(std::find(sem->waiters.begin(), sem->waiters.end(), &self));
	sem->GrantWaiters();
	return B_TIMED_OUT;
}

status_t release_sem(sem_id id)
{
	return release_sem_etc(id, 1, 0);
}

status_t release_sem_etc(sem_id id, int32 count, uint32 flags)
{
	if (count <= 0 && !(flags & B_RELEASE_ALL))
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> sem = Lookup(id);
	if (!sem)
		return B_BAD_SEM_ID;
	LockBriefly(sem->lock);
	std::lock_guard<std::mutex> guard(sem->lock, std::adopt_lock);
	if (sem->deleted)
		return B_BAD_SEM_ID;
	if (flags & B_RELEASE_ALL) {
		int64 wanted = 0;
		for (Waiter* w : sem->waiters)
			wanted += w->count;
		sem->count += wanted;
	} else if (flags & B_RELEASE_IF_WAITING_ONLY) {
		// A thread in its spin phase is waiting too.
		if (sem->waiters.empty() && sem->spinners.load(std::memory_order_acquire) == 0)
			return B_OK;
		sem->count += count;
	} else {
		sem->count += count;
	}
	sem->GrantWaiters();
	return B_OK;
}

status_t get_sem_count(sem_id id, int32* threadCount)
{
	if (!threadCount)
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> sem = Lookup(id);
	if (!sem)
		return B_BAD_SEM_ID;
	std::lock_guard<std::mutex> guard(sem->lock);
	int64 value = sem->count;
	for (Waiter* w : sem->waiters)
		value -= w->count;
	*threadCount = int32(value);
	return B_OK;
}

status_t _get_sem_info(sem_id id, sem_info* info, size_t size)
{
	if (!info || size < sizeof(sem_info))
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> sem = Lookup(id);
	if (!sem)
		return B_BAD_SEM_ID;
	std::lock_guard<std::mutex> guard(sem->lock);
	memset(info, 0, sizeof(*info));
	info->sem = id;
	info->team = getpid();
	strncpy(info->name, sem->name.c_str(), B_OS_NAME_LENGTH - 1);
	int64 value = sem->count;
	for (Waiter* w : sem->waiters)
		value -= w->count;
	info->count = int32(value);
	info->latest_holder = sem->latestHolder;
	return B_OK;
}
