// The packet queue between a MIDI consumer's thread and the source port
// that hands its events out. The consumer thread adds events to the packet
// being filled; a full packet waits in line and the next event starts
// another. A system-exclusive message takes a place in the line of its
// own, so everything comes out in the order it arrived. The line holds up
// to kMaxBatches packets and messages; when it is full, the consumer
// thread waits for the source port to take one (that thread is not the
// real-time side of system MIDI, which never waits on it). The "traveller
// queue" semaphore counts what is in line; the source port waits on it,
// hands out one packet (or message) per call with a time item, and keeps
// the payload it handed out last time for a later packet.
#pragma once

#include "ZItem.h"

#include <Locker.h>
#include <OS.h>

#include <atomic>

// Items an element drops, counted for the owner (the element's handle),
// where the host reports them; a drop with a reason of note says so once
// per kind (0 to 31) on standard error, naming the module.
class DropReport {
public:
	DropReport(const void* owner, const char* module) : fOwner(owner), fModule(module) {}
	void Count(int64 count, int kind = -1, const char* reason = nullptr);

private:
	const void* fOwner;
	const char* fModule;
	std::atomic<uint32> fSaid{0};
};

class MidiQueue {
public:
	// Packets and messages waiting for the source port at most.
	static constexpr int kMaxBatches = 128;

	// Drops are counted for the owner (the element's handle), where the
	// host reports them; `module` names the element in the lines said on
	// standard error about messages that could not be taken.
	explicit MidiQueue(const void* owner = nullptr, const char* module = "MIDI input");
	~MidiQueue();
	MidiQueue(const MidiQueue&) = delete;
	MidiQueue& operator=(const MidiQueue&) = delete;

	// Consumer thread: queues one event, or a copy of one system-exclusive
	// body; time is the kit's time in microseconds. Waits while the line
	// is full; returns at once once the queue is closed.
	void EventIn(const MIDISeq& event, bigtime_t time);
	void SysExIn(const void* data, size_t length, bigtime_t time);
	// Consumer thread: messages the MIDI kit could not hand over, counted
	// as dropped (see DropReport).
	void Lost(int32 count, int kind = -1, const char* reason = nullptr) { fDrops.Count(count, kind, reason); }

	// The source port's body: items 0 'MTIM' and 1 'MIDI' or 'MSYX' of a
	// six-item array made on the first call. Returns -1, releasing the
	// array and everything in it, once the queue was closed.
	int Pull(ZItem*& items, int& count);

	// Ends the queue: the semaphores are deleted, which wakes a blocked
	// Pull (that call hands out what is first in line, or an empty packet)
	// and a consumer waiting for room; later Pulls return -1 and arriving
	// events are ignored.
	void Close();
	bool IsClosed() const { return fClosed.load(); }

private:
	struct Batch {
		uint8* data;
		int32 size;  // events in a packet; bytes of a message
		bool sysex;
		bigtime_t time;  // of the last event put in it
	};

	// Makes room for one more batch at the end of the line, waiting for the
	// source port when the line is full; false once closed. Called and
	// returns with the lock held.
	bool Room();
	Batch& Back() { return fLine[(fFirst + fCount - 1) % kMaxBatches]; }
	uint8* FreshPacket();

	DropReport fDrops;
	std::atomic<bool> fClosed{false};
	BLocker fLock;
	sem_id fQueueSem;
	sem_id fRoomSem;
	Batch fLine[kMaxBatches];
	int32 fFirst = 0;
	int32 fCount = 0;
	// The back packet takes more events.
	bool fOpen = false;
	int32 fRoomWaiting = 0;
	// Packets handed back by the source port, kept for reuse.
	uint8* fSpare[kMaxBatches];
	int32 fSpareCount = 0;
	bigtime_t fLatest = 0;
};
