// The double-buffered packet queue between a MIDI consumer's thread and
// the source port that hands its events out. The consumer thread adds
// events to the packet being filled (up to 32; later ones are dropped) and
// holds at most one system-exclusive message; the "traveller queue"
// semaphore is released once per batch. The source port waits for a
// batch, hands out the filled packet (or the pending message first) with
// a time item, and takes the packet it handed out last time back as the
// next one to fill. Because the semaphore is released once per batch, a
// call that finds data already pending may leave one wake-up behind; the
// next call then returns at once with an empty packet.
#pragma once

#include "ZItem.h"

#include <Locker.h>
#include <OS.h>

#include <atomic>

class MidiQueue {
public:
	// Drops are counted for the owner (the element's handle), where the
	// host reports them.
	explicit MidiQueue(const void* owner = nullptr);
	~MidiQueue();
	MidiQueue(const MidiQueue&) = delete;
	MidiQueue& operator=(const MidiQueue&) = delete;

	// Consumer thread: queues one event, or holds a copy of one system-
	// exclusive body; time is the kit's time in microseconds.
	void EventIn(const MIDISeq& event, bigtime_t time);
	void SysExIn(const void* data, size_t length, bigtime_t time);

	// The source port's body: items 0 'MTIM' and 1 'MIDI' or 'MSYX' of a
	// six-item array made on the first call. Returns -1, releasing the
	// array and everything in it, once the queue was closed.
	int Pull(ZItem*& items, int& count);

	// Ends the queue: the semaphore is deleted, which wakes a blocked
	// Pull (that call hands out what is queued); later calls return -1 and
	// arriving events are ignored.
	void Close();
	bool IsClosed() const { return fClosed.load(); }

private:
	void Dropped();

	const void* fOwner;
	std::atomic<bool> fClosed{false};
	BLocker fLock;
	sem_id fQueueSem;
	uint8* fPacket = nullptr;
	uint8* fSpare = nullptr;
	void* fSysEx = nullptr;
	int32 fSysExSize = 0;
	bigtime_t fLatest = 0;
	int32 fCount = 0;
	int32 fWaiting = 0;
	bool fSignalled = false;
};
