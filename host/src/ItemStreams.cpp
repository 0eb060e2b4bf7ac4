/*
 * Sends lists of items into an in-line port of a running diagram, and writes the items seen at a
 * port as text lines. ItemFeeder either parses a whole item file in its constructor or, for the
 * path "-", reads standard input line by line in Run. Run executes on a FeedThread that Start
 * launches, and it hands each line to InjectList once the line's offset from the start time has
 * passed. FeedThread keeps a runtime activity open while its thread lives and wakes timed waits
 * when Stop is called. ItemDump chains an observer onto a port; the observer formats each delivery
 * and writes it through a shared Sink.
 */
#include <vantrel/Diagram.h>
#include <vantrel/ItemStreams.h>
#include <vantrel/Streams.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include <poll.h>
#include <unistd.h>

namespace vantrel {

// Hands the list to the element's Inject, then frees only those payloads still at their original
// pointer with a nonzero size. A payload that was MIDI before injection is freed with delete[];
// any other is freed with free. Finally the list is released.
int InjectList(Element& element, const std::string& port, ItemList& list)
{
	ZItem*& items = list.items();
	int& count = list.count();
	// Which payloads were allocated how, before any filter can retype them.
	std::vector<std::pair<void*, bool>> owned;
	for (int i = 0; i < count; i++)
		owned.emplace_back(items[i].size != 0 ? items[i].data : nullptr, items[i].type == Z_MIDI);
	// Inject gets a copy of the count, so the loop below and Release still walk the list's own
	// count.
	int n = count;
	int result = element.Inject(port, items, n);
	for (int i = 0; i < count; i++) {
		auto [payload, isArray] = owned[size_t(i)];
		// Zeroing a freed item keeps list.Release from clearing the same payload a second time;
		// items whose data was replaced are left for Release.
		if (payload && items[i].data == payload && items[i].size != 0) {
			if (isArray)
				delete[] static_cast<uint8*>(payload);
			else
				free(payload);
			items[i] = zero_item;
		}
	}
	list.Release();
	return result;
}

ItemFeeder::ItemFeeder(Runtime& runtime, const std::string& portRef, const std::string& path, int fd)
	: fPath(path), fFd(fd), fFeed(runtime)
{
	// The flag name is passed so that lookup errors can name the option that gave the port.
	PortState& port = FindPort(runtime, portRef, "--items-to");
	if (!port.info->IsInline())
		throw UserError("--items-to " + portRef + ": \"" + port.info->name
			+ "\" is a source port; items can only be sent into an in-line port");
	fElement = port.element;
	fPort = port.info->name;
	// For standard input fLines stays empty; Run reads the lines while feeding.
	if (path == "-")
		return;
	std::ifstream in(path);
	if (!in)
		throw UserError(path + ": cannot open the item file");
	std::string text;
	// Numbering starts at 1 for the parser's messages, and lines the parser marks as not present
	// are dropped.
	for (size_t number = 1; std::getline(in, text); number++) {
		ItemLine line = ParseItemLine(text, path, number);
		if (line.present)
			fLines.push_back(std::move(line));
	}
	// getline also stops at a normal end of file, so only bad() means a read error.
	if (in.bad())
		throw UserError(path + ": reading the item file failed");
}

ItemFeeder::~ItemFeeder()
{
	// The thread's body captures this, so it must be joined before the members are destroyed.
	Stop();
}

void ItemFeeder::Start(bigtime_t start)
{
	fStart = start;
	// fStart is set before the thread starts because every timed wait in Run adds to it.
	fFeed.Start([this] { Run(); });
}

void ItemFeeder::Stop()
{
	fFeed.Stop();
}

std::string ItemFeeder::Error() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fError;
}

bool ItemFeeder::WaitUntil(double at)
{
	// at is in seconds after fStart: at 1.5 waits until fStart + 1500000 µs.
	return fFeed.WaitUntil(fStart + bigtime_t(at * 1e6));
}

void ItemFeeder::Deliver(ItemLine& line)
{
	// An untimed line goes out at once. A timed wait returns false only when Stop ended it.
	if (line.timed && !WaitUntil(line.at))
		return;
	// Checked again because Stop may come after the wait has already succeeded.
	if (fFeed.Stopping())
		return;
	InjectList(*fElement, fPort, line.items);
	fDelivered++;
}

// Returns complete lines from fPending and reads more only when no newline is buffered. For
// example, with "a\nb" pending it returns "a" and keeps "b". The 50 ms poll timeout lets the loop
// notice Stopping even when no input arrives. It returns false on stop, or at end of input once
// nothing is buffered.
bool ItemFeeder::NextStdinLine(std::string* line)
{
	while (!fFeed.Stopping()) {
		size_t newline = fPending.find('\n');
		if (newline != std::string::npos) {
			*line = fPending.substr(0, newline);
			fPending.erase(0, newline + 1);
			return true;
		}
		pollfd pfd{fFd, POLLIN, 0};
		int ready = poll(&pfd, 1, 50);
		if (ready < 0 && errno == EINTR)
			continue;
		// A timeout just loops back to the Stopping check.
		if (ready == 0)
			continue;
		char buffer[4096];
		ssize_t got = read(fFd, buffer, sizeof(buffer));
		if (got < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		// got is 0 at end of input; other read errors also end the stream here.
		if (got <= 0) {
			// A last line without a newline still counts.
			if (fPending.empty())
				return false;
			*line = std::move(fPending);
			fPending.clear();
			return true;
		}
		fPending.append(buffer, size_t(got));
	}
	return false;
}

void ItemFeeder::Run()
{
	// On standard input, parse errors appear mid-run. The first one is kept in fError under fLock,
	// which Error() reads, and feeding ends there.
	if (fPath == "-") {
		std::string text;
		for (size_t number = 1; !fFeed.Stopping() && NextStdinLine(&text); number++) {
			try {
				ItemLine line = ParseItemLine(text, "standard input", number);
				if (line.present)
					Deliver(line);
			} catch (const UserError& error) {
				std::lock_guard<std::mutex> guard(fLock);
				fError = error.what();
				break;
			}
		}
	} else {
		for (ItemLine& line : fLines) {
			if (fFeed.Stopping())
				break;
			Deliver(line);
		}
	}
}

// A second Start while a thread is joinable does nothing. BeginActivity is paired with exactly one
// EndActivity: whichever of the thread's end or Stop first finds fActive set clears it and calls
// EndActivity.
void FeedThread::Start(std::function<void()> body)
{
	if (fThread.joinable())
		return;
	fRuntime.BeginActivity();
	fActive = true;
	fThread = std::thread([this, body = std::move(body)] {
		body();
		fFinished = true;
		std::lock_guard<std::mutex> guard(fLock);
		if (fActive) {
			fActive = false;
			fRuntime.EndActivity();
		}
	});
}

// fStop is set under fLock so that a WaitUntil that holds the lock sees it. notify_all then cuts a
// pending wait short before the join.
void FeedThread::Stop()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fStop = true;
	}
	fWake.notify_all();
	if (fThread.joinable())
		fThread.join();
	if (fActive) {
		fActive = false;
		fRuntime.EndActivity();
	}
}

// Returns true once the clock reaches due, and false if Stop came first. A due time 3.5 s away is
// waited out in slices of 1, 1, 1 and 0.5 s, with the clock read again after each slice.
bool FeedThread::WaitUntil(bigtime_t due)
{
	std::unique_lock<std::mutex> guard(fLock);
	while (!fStop) {
		bigtime_t now = system_time();
		if (now >= due)
			return true;
		// A second at most per wait, so that no clock's arithmetic overflows.
		fWake.wait_for(guard, std::chrono::microseconds(std::min<bigtime_t>(due - now, 1000000)));
	}
	return false;
}

// The observer holds its own reference to the Sink, so it stays valid after this ItemDump is gone;
// the destructor's stopped flag then suppresses writing. Any previous observer is still called
// first.
ItemDump::ItemDump(Runtime& runtime, const std::string& portRef, bigtime_t start, FILE* out)
	: fSink(std::make_shared<Sink>())
{
	PortState& port = FindPort(runtime, portRef, "--dump-from");
	fSink->out = out;
	fSink->start = start;
	std::string name = FormatPortRef(PortRef{port.element->Id(), port.info->name});
	auto previous = port.observer;
	std::shared_ptr<Sink> sink = fSink;
	port.observer = [sink, previous, name](const ZItem* items, int count) {
		if (previous)
			previous(items, count);
		// Seconds since the start time given at construction, for example 2500000 µs gives 2.5.
		double at = double(system_time() - sink->start) / 1e6;
		// Formatting happens outside the lock; only the write is serialised.
		std::string line = DumpLine(name, at, items, count);
		std::lock_guard<std::mutex> guard(sink->lock);
		if (sink->stopped || sink->failed)
			return;
		// One write per line: lines of several ports do not mix.
		if (fwrite(line.data(), 1, line.size(), sink->out) != line.size() || fflush(sink->out) != 0)
			sink->failed = true;  // a closed pipe: stop writing, keep running
		else
			sink->lines++;
	};
}

ItemDump::~ItemDump()
{
	std::lock_guard<std::mutex> guard(fSink->lock);
	fSink->stopped = true;
}

// Counts only lines that were written and flushed completely.
size_t ItemDump::Lines() const
{
	std::lock_guard<std::mutex> guard(fSink->lock);
	return fSink->lines;
}

}  // namespace vantrel
