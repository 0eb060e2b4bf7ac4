// Per-owner counts of items dropped by full queues.

#include <OS.h>

#include <mutex>
#include <unordered_map>

namespace {

std::mutex sLock;

std::unordered_map<const void*, int64>& Counts()
{
	static auto* counts = new std::unordered_map<const void*, int64>;
	return *counts;
}

}  // namespace

void platform_count_drops(const void* owner, int64 count)
{
	if (!owner || count <= 0)
		return;
	std::lock_guard<std::mutex> guard(sLock);
	Counts()[owner] += count;
}

int64 platform_dropped(const void* owner)
{
	std::lock_guard<std::mutex> guard(sLock);
	auto it = Counts().find(owner);
	return it == Counts().end() ? 0 : it->second;
}

void platform_forget_drops(const void* owner)
{
	std::lock_guard<std::mutex> guard(sLock);
	Counts().erase(owner);
}
