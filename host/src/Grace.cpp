#include "Grace.h"

#include <atomic>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::grace {

namespace {

// One per thread that ever entered a section, kept for the next thread
// when it ends: the period the thread's open section began in, 0 outside.
struct Slot {
	std::atomic<uint64> period{0};
	std::atomic<bool> used{false};
	Slot* next = nullptr;
};

std::atomic<Slot*> sSlots{nullptr};
std::atomic<uint64> sPeriod{1};

Slot* Claim()
{
	for (Slot* slot = sSlots.load(std::memory_order_acquire); slot; slot = slot->next) {
		bool expected = false;
		if (!slot->used.load(std::memory_order_relaxed) && slot->used.compare_exchange_strong(expected, true))
			return slot;
	}
	Slot* slot = new Slot;
	slot->used = true;
	slot->next = sSlots.load(std::memory_order_relaxed);
	while (!sSlots.compare_exchange_weak(slot->next, slot, std::memory_order_release, std::memory_order_relaxed)) {
	}
	return slot;
}

struct ThreadSlot {
	Slot* slot = nullptr;
	int depth = 0;

	~ThreadSlot()
	{
		if (slot) {
			slot->period.store(0, std::memory_order_release);
			slot->used.store(false, std::memory_order_release);
		}
	}
};

thread_local ThreadSlot tSlot;

// The earliest period a section open now began in; UINT64_MAX with none.
uint64 Oldest()
{
	uint64 oldest = UINT64_MAX;
	for (Slot* slot = sSlots.load(std::memory_order_acquire); slot; slot = slot->next) {
		uint64 period = slot->period.load(std::memory_order_seq_cst);
		if (period && period < oldest)
			oldest = period;
	}
	return oldest;
}

struct Retired {
	uint64 period;
	std::function<void()> release;
};

std::mutex sRetiredLock;

std::vector<Retired>& RetiredList()
{
	static auto* list = new std::vector<Retired>;
	return *list;
}

}  // namespace

void Enter()
{
	ThreadSlot& thread = tSlot;
	if (thread.depth++ > 0)
		return;
	if (!thread.slot)
		thread.slot = Claim();
	// Stored before anything shared is read: a change that scans the slots
	// after this store waits for the section; one that scanned before it
	// had already published what this section will read.
	thread.slot->period.store(sPeriod.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
}

void Leave()
{
	ThreadSlot& thread = tSlot;
	if (--thread.depth == 0)
		thread.slot->period.store(0, std::memory_order_release);
}

uint64 Advance()
{
	return sPeriod.fetch_add(1, std::memory_order_seq_cst) + 1;
}

bool Passed(uint64 period)
{
	return Oldest() >= period;
}

bool Synchronize(bigtime_t timeout)
{
	if (tSlot.depth > 0)
		return false;
	uint64 period = Advance();
	bigtime_t deadline = system_time() + timeout;
	for (int round = 0; !Passed(period); round++) {
		if (system_time() >= deadline)
			return false;
		// A delivery takes microseconds: look again at once a few times,
		// then in short sleeps.
		if (round < 16)
			std::this_thread::yield();
		else
			snooze(200);
	}
	return true;
}

void Retire(std::function<void()> release)
{
	uint64 period = Advance();
	{
		std::lock_guard<std::mutex> guard(sRetiredLock);
		RetiredList().push_back(Retired{period, std::move(release)});
	}
	Collect();
}

void Collect()
{
	std::vector<std::function<void()>> due;
	{
		std::lock_guard<std::mutex> guard(sRetiredLock);
		std::vector<Retired>& list = RetiredList();
		uint64 oldest = Oldest();
		auto keep = list.begin();
		for (auto it = list.begin(); it != list.end(); ++it) {
			if (it->period <= oldest)
				due.push_back(std::move(it->release));
			else
				*keep++ = std::move(*it);
		}
		list.erase(keep, list.end());
	}
	for (auto& release : due)
		release();
}

}  // namespace vantrel::grace
