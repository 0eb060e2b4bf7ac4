// Producers waiting for room in an element's bounded queue, registered so
// that the host can end their waits when the run stops.

#include <OS.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct Wait {
	int64 ticket;
	const void* owner;
	void (*wake)(void*);
	void* cookie;
};

std::mutex sLock;
std::atomic<platform_wait_policy> sPolicy{nullptr};
int64 sNextTicket = 1;

std::vector<Wait>& Waits()
{
	static auto* waits = new std::vector<Wait>;
	return *waits;
}

}  // namespace

void platform_set_wait_policy(platform_wait_policy policy)
{
	sPolicy.store(policy, std::memory_order_release);
}

bool platform_begin_wait(const void* owner, void (*wake)(void*), void* cookie, int64* ticket)
{
	platform_wait_policy policy = sPolicy.load(std::memory_order_acquire);
	// Asked under the lock: a wait the policy allows is registered before
	// platform_end_waits() can look for it.
	std::lock_guard<std::mutex> guard(sLock);
	if (!owner || !policy || !policy(owner))
		return false;
	*ticket = sNextTicket++;
	Waits().push_back(Wait{*ticket, owner, wake, cookie});
	return true;
}

void platform_end_wait(int64 ticket)
{
	std::lock_guard<std::mutex> guard(sLock);
	std::vector<Wait>& waits = Waits();
	for (size_t i = 0; i < waits.size(); i++) {
		if (waits[i].ticket == ticket) {
			waits.erase(waits.begin() + long(i));
			return;
		}
	}
}

void platform_end_waits(const void* owner)
{
	std::lock_guard<std::mutex> guard(sLock);
	std::vector<Wait>& waits = Waits();
	for (size_t i = 0; i < waits.size();) {
		if (waits[i].owner == owner) {
			Wait wait = waits[i];
			waits.erase(waits.begin() + long(i));
			wait.wake(wait.cookie);
		} else {
			i++;
		}
	}
}
