// Per-owner counts of items dropped by full queues, and problems reported.

#include <OS.h>

#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

// sLock guards both maps, and every function below except the early returns in
// platform_count_drops and platform_report_problem takes it.
std::mutex sLock;

std::unordered_map<const void*, int64>& Counts()
{
	// The map is allocated once and never deleted, so no destructor runs for it at exit.
	static auto* counts = new std::unordered_map<const void*, int64>;
	return *counts;
}

// The problems kept per element.
constexpr size_t kProblemsKept = 20;

std::unordered_map<const void*, std::deque<std::string>>& Problems()
{
	static auto* problems = new std::unordered_map<const void*, std::deque<std::string>>;
	return *problems;
}

}  // namespace

void platform_count_drops(const void* owner, int64 count)
{
	// A null owner or a non-positive count is ignored, so a stored total only ever grows.
	if (!owner || count <= 0)
		return;
	std::lock_guard<std::mutex> guard(sLock);
	// operator[] creates the entry at zero on an owner's first drop.
	Counts()[owner] += count;
}

int64 platform_dropped(const void* owner)
{
	std::lock_guard<std::mutex> guard(sLock);
	auto it = Counts().find(owner);
	// An owner never counted reads as 0, and no entry is created for it.
	return it == Counts().end() ? 0 : it->second;
}

void platform_forget_drops(const void* owner)
{
	std::lock_guard<std::mutex> guard(sLock);
	Counts().erase(owner);
	// Both maps are cleared together, so a later owner at the same address starts with no drops
	// and no problems.
	Problems().erase(owner);
}

void platform_report_problem(const void* owner, const std::string& text)
{
	if (!owner)
		return;
	std::lock_guard<std::mutex> guard(sLock);
	std::deque<std::string>& kept = Problems()[owner];
	kept.push_back(text);
	// Only the newest kProblemsKept texts stay: with 20 already kept, the 21st push makes 21 and
	// the oldest is popped.
	if (kept.size() > kProblemsKept)
		kept.pop_front();
}

std::vector<std::string> platform_problems(const void* owner)
{
	std::lock_guard<std::mutex> guard(sLock);
	auto it = Problems().find(owner);
	// The deque is copied into a vector while the lock is held, so the caller gets a snapshot.
	return it == Problems().end() ? std::vector<std::string>() : std::vector<std::string>(it->second.begin(), it->second.end());
}
