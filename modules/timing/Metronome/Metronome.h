// The metronome's element: the beat timing shared by the "Ticks" source
// (which sleeps between beats in absolute-time waits), the "Sync" input
// and the panel. Every field is one aligned word read and written whole,
// without a lock; the tick loop re-reads interval and adjustment after
// each wake-up.
#pragma once

#include <PanelLink.h>

#include <Message.h>
#include <OS.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

class FiltWindow;

enum : int32 {
	kFixed = 0,
	kTrigStart = 1,
	kEntrain = 2,
	kUnforced = 3,
	kModeCount = 4,
};

// Panel messages.
enum : uint32 {
	kSetPanel = 'setp',
	kBpmEntry = 'tbpm',
	kIntervalEntry = 'tivl',
	kRunButton = 'plbt',
	kStopButton = 'stbt',
	kModeMessage = 'mode',
	kTempoBox = 'uset',
};

constexpr int32 kDefaultInterval = 500000;
// Beat intervals the metronome accepts, from 3000 down to 1 beat per
// minute: shorter ones would flood the diagram with clicks.
constexpr int32 kMinInterval = 20000;
constexpr int32 kMaxInterval = 60000000;
// A new element follows a player within a fifth of a beat, moving its
// phase halfway and its rate a quarter of the way towards each sync note.
constexpr int32 kDefaultCapture = 20;
constexpr int32 kDefaultTickSensitivity = 50;
constexpr int32 kDefaultRateSensitivity = 25;

inline bool valid_interval(int64 interval)
{
	return interval >= kMinInterval && interval <= kMaxInterval;
}

inline int32 saturate32(int64 value)
{
	return int32(std::clamp<int64>(value, INT32_MIN, INT32_MAX));
}

class ZMParam {
public:
	explicit ZMParam(const char* defaultLabel)
		: label(defaultLabel), wake(create_sem(0, "sleep control")), nextTick(system_time())
	{
	}
	~ZMParam() { delete_sem(wake); }

	ZMParam(const ZMParam&) = delete;
	ZMParam& operator=(const ZMParam&) = delete;

	// CloseElem: the tick loop's wait ends.
	void after_close() { delete_sem(wake); }
	void shown();
	void save(BMessage* state);
	void restore(const BMessage* state);

	// Ticking from now: the first click is immediate.
	void start()
	{
		running = true;
		tickTime = 0;
		previousTick = 0;
		lastSync = 0;
		syncSpacing = -1;
		earlyOffset = -1;
		lateOffset = -1;
		phaseAdjustment = 0;
		lastCorrection = 0;
		announcedInterval = 0;
		predictedTick = 0;
		currentInterval = setInterval.load();
		restarts++;
		BMessage setp(kSetPanel);
		setp.AddInt32("startbtn", 2);
		setp.AddFloat("currintvl", -1);
		link.Post(&setp);
		release_sem(wake);
	}

	void stop()
	{
		running = false;
		tickTime = 0;
		previousTick = 0;
		earlyOffset = -1;
		lateOffset = -1;
		restarts++;
		BMessage setp(kSetPanel);
		setp.AddInt32("startbtn", 0);
		link.Post(&setp);
		release_sem(wake);
	}

	// A new tempo from a tempo item; the beat being waited for follows it.
	void setTempo(int32 interval)
	{
		if (!valid_interval(interval))
			return;
		setInterval = interval;
		currentInterval = interval;
		BMessage setp(kSetPanel);
		setp.AddFloat("currintvl", float(interval) / 1000);
		setp.AddFloat("intvl", float(interval) / 1000);
		setp.AddFloat("bpm", 60000000.0f / float(interval));
		link.Post(&setp);
		release_sem(wake);
	}

	// Pulls phase and rate towards a sync note `offset` microseconds after
	// (positive) or before (negative) the nearest tick, when it falls
	// inside the capture range and the mode entrains.
	void adjustTiming(int32 offset)
	{
		int32 interval = currentInterval;
		if (std::fabs(double(offset)) > double(interval) * double(capture) / 100)
			return;
		if (!running || mode < kEntrain)
			return;
		int32 rateStep = int32(int64(offset) * rateSensitivity / 100);
		phaseAdjustment = int32((int64(offset) - rateStep) * tickSensitivity / 100);
		currentInterval = interval + rateStep;
		lastCorrection = offset;
		release_sem(wake);
		BMessage setp(kSetPanel);
		setp.AddFloat("currintvl", float(currentInterval.load()) / 1000);
		link.Post(&setp);
	}

	// A note-on from the player at syncTime (microseconds of the system
	// clock).
	void syncNote(bigtime_t syncTime)
	{
		if (!running && mode != kFixed)
			start();
		bigtime_t last = lastSync;
		syncSpacing = last != 0 ? saturate32(syncTime - last) : -1;
		bigtime_t previous = previousTick;
		if (previous == 0) {
			earlyOffset = -1;
			lateOffset = -1;
		} else if (syncSpacing >= currentInterval / 16) {
			int32 late = saturate32(syncTime - previous);
			int32 early = saturate32(tickTime - syncTime);
			lateOffset = late;
			earlyOffset = early;
			adjustTiming(late < early ? late : saturate32(-int64(early)));
		}
		lastSync = syncTime;
	}

	// A tempo item at "Sync": in the modes that take tempo, sets it and
	// waits for the next note-on to start. The stop comes first: the new
	// tempo wakes the tick loop, which must not find a beat that the new
	// interval puts in the past while it still runs.
	void syncTempo(int32 interval)
	{
		if ((mode == kTrigStart || mode == kEntrain) && valid_interval(interval)) {
			running = false;
			setTempo(interval);
		}
	}

	std::atomic<bool> closed{false};
	const char* label;
	FiltWindow* panel = nullptr;
	// Port threads and the element operations reach the panel only here.
	PanelLink link;
	sem_id wake;

	std::atomic<int32> setInterval{kDefaultInterval};
	std::atomic<int32> currentInterval{kDefaultInterval};
	std::atomic<bigtime_t> nextTick;
	std::atomic<bool> running{false};
	std::atomic<bigtime_t> lastSync{0};
	std::atomic<bigtime_t> tickTime{0};
	std::atomic<bigtime_t> previousTick{0};
	std::atomic<int32> syncSpacing{-1};
	std::atomic<int32> earlyOffset{-1};
	std::atomic<int32> lateOffset{-1};
	std::atomic<int32> phaseAdjustment{0};
	std::atomic<int32> lastCorrection{0};
	std::atomic<int32> mode{kFixed};
	std::atomic<int32> capture{kDefaultCapture};
	std::atomic<int32> tickSensitivity{kDefaultTickSensitivity};
	std::atomic<int32> rateSensitivity{kDefaultRateSensitivity};
	std::atomic<bool> sendTempo{false};
	std::atomic<int32> announcedInterval{0};
	int32 tempoTolerance = 100000;
	std::atomic<bigtime_t> predictedTick{0};
	// Counts starts and stops, so that a tick loop asleep until the next
	// beat sees that its schedule was thrown away.
	std::atomic<uint32> restarts{0};
};

// The microsecond time of an 'MTIM' stamp: its 32 bits of milliseconds
// completed with the higher bits of the clock `now`, to the nearest time
// (a clock past 2^32 ms still matches its stamps).
inline bigtime_t stamp_time(uint32 stamp, bigtime_t now)
{
	int64 nowMs = now / 1000;
	int64 delta = int64(int32(stamp - uint32(nowMs)));
	return (nowMs + delta) * 1000;
}

// Panel side (MetronomePanel.cpp).
void create_panel(ZMParam* element, BPoint origin);
// Brings every control up to date from the element; Panel and SetState
// call it from the host's interface thread.
void update(ZMParam* element);
