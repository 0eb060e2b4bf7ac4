// Typed item lists in and out of ports (see ItemJson.h for the form):
// an item file fed into an in-line port line by line, at the times its
// lines ask for, and every list leaving a port written as one JSON line.
#pragma once

#include <vantrel/ItemJson.h>
#include <vantrel/Runtime.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

// The thread of a feeder that delivers into a diagram: the runtime counts
// as busy from Start until the body returns or Stop, and the body's waits
// for a time end at once on Stop.
class FeedThread {
public:
	explicit FeedThread(Runtime& runtime) : fRuntime(runtime) {}
	~FeedThread() { Stop(); }
	FeedThread(const FeedThread&) = delete;
	FeedThread& operator=(const FeedThread&) = delete;

	// Runs `body` in the thread (once).
	void Start(std::function<void()> body);
	// Asks the body to stop, ends its wait and joins the thread.
	void Stop();
	bool Stopping() const { return fStop; }
	// The body has returned.
	bool Finished() const { return fFinished; }
	// Waits until the system time `due`; false when stopped meanwhile.
	bool WaitUntil(bigtime_t due);

private:
	Runtime& fRuntime;
	std::thread fThread;
	std::atomic<bool> fStop{false};
	std::atomic<bool> fFinished{false};
	// Guards the waits and whether the runtime is still kept busy.
	std::mutex fLock;
	std::condition_variable fWake;
	bool fActive = false;
};

// Delivers each line of an item file into an in-line port as the host
// delivers (the port is called and what it passes goes on along its
// cords). A line with "at" waits until that many seconds after the start;
// lines go in file order. A file is read and checked whole before the run
// ("-" is standard input, read as it comes). The runtime counts as busy
// until the last line has been delivered.
class ItemFeeder {
public:
	// Throws UserError for an unknown or source port, an unreadable file
	// or a bad line of a file.
	ItemFeeder(Runtime& runtime, const std::string& portRef, const std::string& path, int fd = 0);
	~ItemFeeder();
	ItemFeeder(const ItemFeeder&) = delete;
	ItemFeeder& operator=(const ItemFeeder&) = delete;

	// `start` is the system time the lines' "at" counts from.
	void Start(bigtime_t start);
	// Stops at the next line (or wait) and joins the thread.
	void Stop();
	bool Finished() const { return fFeed.Finished(); }
	// A bad line read from standard input ends the feed; its message.
	std::string Error() const;
	size_t Delivered() const { return fDelivered; }

private:
	void Run();
	void Deliver(ItemLine& line);
	// Waits until the line's time; false when stopped meanwhile.
	bool WaitUntil(double at);
	bool NextStdinLine(std::string* line);

	Element* fElement;
	std::string fPort;
	std::string fPath;
	int fFd;
	std::vector<ItemLine> fLines;
	bigtime_t fStart = 0;
	std::atomic<size_t> fDelivered{0};
	// Guards the error, which the main thread reads while the feed runs.
	mutable std::mutex fLock;
	std::string fError;
	std::string fPending;
	FeedThread fFeed;
};

// Writes every list leaving a port (a source port's deliveries, or what
// an in-line port passes on) as one dump line to a stdio stream.
class ItemDump {
public:
	ItemDump(Runtime& runtime, const std::string& portRef, bigtime_t start, FILE* out = stdout);
	~ItemDump();
	size_t Lines() const;

private:
	struct Sink {
		std::mutex lock;
		FILE* out;
		bigtime_t start;
		size_t lines = 0;
		bool failed = false;
		bool stopped = false;
	};
	std::shared_ptr<Sink> fSink;
};

// Delivers a list built from JSON into an in-line port and releases it
// afterwards the way each payload was allocated, whatever types the
// filters along the way gave the items meanwhile.
int InjectList(Element& element, const std::string& port, ItemList& list);

}  // namespace vantrel
