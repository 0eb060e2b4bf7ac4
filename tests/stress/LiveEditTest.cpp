// Elements and cords added and removed while lists flow: two threads feed
// numbered lists into a marker whose cord to a counting sink stays all the
// time, while the diagram around it changes a thousand times (an element
// added on a cord of its own and removed, with or without its cord taken
// first; an element with a source thread added and removed; cords ahead of
// the sink's taken away; the sink opened again in its place). Every list reaches the sink exactly once,
// none reaches an element twice, each removal ends the element's source
// thread, and nothing hangs; the sanitizers report leaks and races.

#include <VantrelTest.h>

#include <ZItem.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

int Cycles()
{
	if (const char* text = getenv("VANTREL_STRESS_CYCLES"))
		return std::max(1, atoi(text));
	return 1000;
}

// How many times each numbered list was seen at one place.
class Tally {
public:
	explicit Tally(int32 size) : fSeen(new std::atomic<uint8>[size_t(size)]()), fSize(size) {}

	// Counts the list's number (its time item).
	void See(const ZItem* items, int count)
	{
		for (int i = 0; i < count; i++) {
			if (items[i].type != Z_MTIM)
				continue;
			int32 number = zvalue(items[i]);
			if (number < 0 || number >= fSize || fSeen[size_t(number)].fetch_add(1) > 0)
				fTwice.fetch_add(1);
			fTotal.fetch_add(1, std::memory_order_release);
			return;
		}
	}

	std::function<void(const ZItem*, int)> Observer()
	{
		return [this](const ZItem* items, int count) { See(items, count); };
	}

	int64 Total() const { return fTotal.load(std::memory_order_acquire); }
	int64 Twice() const { return fTwice.load(); }
	// Numbers below `sent` that were never seen.
	int64 Missing(int32 sent) const
	{
		int64 missing = 0;
		for (int32 i = 0; i < sent; i++)
			missing += fSeen[size_t(i)].load() == 0;
		return missing;
	}

private:
	std::unique_ptr<std::atomic<uint8>[]> fSeen;
	int32 fSize;
	std::atomic<int64> fTotal{0};
	std::atomic<int64> fTwice{0};
};

// Numbers for the feeders: each cycle allows some more, so that lists flow
// through every change without the count running away from the tallies.
class Numbers {
public:
	// The next number, waiting until one is allowed; -1 once stopped.
	int32 Take()
	{
		std::unique_lock<std::mutex> guard(fLock);
		fChanged.wait(guard, [&] { return fStopped || fNext < fAllowed; });
		return fStopped ? -1 : fNext++;
	}

	void Allow(int32 more)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fAllowed += more;
		fChanged.notify_all();
	}

	// Stops the feeders; returns how many numbers were handed out.
	int32 Stop()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fStopped = true;
		fChanged.notify_all();
		return fNext;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	int32 fNext = 0;
	int32 fAllowed = 0;
	bool fStopped = false;
};

TEST(LiveEdit, ElementsAndCordsChangeUnderTraffic)
{
	const int cycles = Cycles();
	const int32 kPerCycle = 2000;
	const int32 kCapacity = (cycles + cycles / 50 + 1) * kPerCycle;
	RuntimeOptions options = TestOptions();
	options.recordSources = false;
	Runtime runtime(options);

	Tally atSink(kCapacity);
	Element& head = runtime.Open("Kindtag", "head");
	// Cords ahead of the sink's in the head's list: one goes in each of the
	// first cycles, so that the sink's cord moves up under lists on their way.
	std::vector<Element*> ahead;
	for (int i = 0; i < 20; i++) {
		ahead.push_back(&runtime.Open("Kindtag"));
		runtime.Connect(head, "", *ahead.back(), "");
	}
	Element* sink = &runtime.Open("Kindtag", "sink");
	sink->Port("").observer = atSink.Observer();
	runtime.Connect(head, "", *sink, "");
	runtime.Start();

	Numbers numbers;
	std::atomic<int64> refused{0};
	auto feed = [&] {
		for (int32 number; (number = numbers.Take()) >= 0;) {
			ItemList list;
			list.Time(number).Midi({Ev(0x90, number % 128, 1 + number % 127)});
			if (head.Inject("", list) != 0)
				refused.fetch_add(1);
		}
	};
	std::thread feeders[] = {std::thread(feed), std::thread(feed)};

	// A list goes along the cords the head had when it got there, which
	// lead to one branch at most: no list reaches the branches twice.
	Tally atBranches(kCapacity);
	for (int cycle = 0; cycle < cycles && !HasFailure(); cycle++) {
		// An element on a cord of its own from the head: lists reach it
		// while the cords of the head change under them.
		const int64 before = atBranches.Total();
		Element& branch = runtime.Open("Kindtag");
		branch.Port("").observer = atBranches.Observer();
		runtime.Connect(head, "", branch, "");
		// An element with a source thread, fed by the branch.
		Element& splitter = runtime.Open("Splitter");
		runtime.Connect(branch, "", splitter, "Through");
		splitter.StartSources();
		numbers.Allow(kPerCycle);
		ASSERT_TRUE(WaitFor([&] { return atBranches.Total() > before; })) << "cycle " << cycle;
		if (cycle % 2 == 0)
			runtime.Disconnect(head, "", branch, "");
		runtime.Remove(splitter);
		runtime.Remove(branch);
		if (size_t(cycle) < ahead.size()) {
			if (cycle % 2 == 0)
				runtime.Disconnect(head, "", *ahead[size_t(cycle)], "");
			runtime.Remove(*ahead[size_t(cycle)]);
		}
		// The sink is opened again in its place now and then: lists on
		// their way finish in the old one, later ones reach the new one.
		if (cycle % 50 == 25) {
			const int64 reached = atSink.Total();
			numbers.Allow(kPerCycle);
			sink = &runtime.Reopen(*sink, [&](Element& fresh) { fresh.Port("").observer = atSink.Observer(); });
			ASSERT_TRUE(WaitFor([&] { return atSink.Total() > reached; })) << "cycle " << cycle;
		}
	}
	for (size_t i = size_t(cycles); i < ahead.size(); i++)
		runtime.Remove(*ahead[i]);
	const int32 sent = numbers.Stop();
	for (std::thread& feeder : feeders)
		feeder.join();

	RecordProperty("lists", sent);
	EXPECT_GE(sent, cycles) << "too little traffic to tell";
	EXPECT_EQ(refused.load(), 0);
	EXPECT_EQ(atBranches.Twice(), 0);
	EXPECT_EQ(atSink.Twice(), 0);
	EXPECT_EQ(atSink.Missing(sent), 0) << "of " << sent;
	EXPECT_EQ(atSink.Total(), sent);
	EXPECT_EQ(runtime.Ids(), (std::vector<std::string>{"head", "sink"}));
	EXPECT_TRUE(runtime.Shutdown().empty());
}

}  // namespace
