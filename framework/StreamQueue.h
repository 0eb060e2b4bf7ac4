// The hand-over between the input port and the source port of the stream
// and monitor modules: an input semaphore that lets one input call work at
// a time, a bounded queue of finished payloads, an "output active"
// semaphore the source port sleeps on while the queue is empty, and a pool
// of reusable fixed-size buffers.
//
// A full queue makes the producer wait for room (RoomWait), so nothing is
// lost on the way from a feeder or an upstream source thread; only where
// the host refuses the wait (the producer drains this queue itself, or
// the run is ending) is a payload dropped and counted for the element.
#pragma once

#include "RoomWait.h"
#include "ZItem.h"

#include <Locker.h>
#include <OS.h>

#include <atomic>
#include <deque>
#include <vector>

// One queued payload. data is a pool buffer when size equals the pool's
// buffer size, otherwise a malloc block the entry owns.
struct QueuedPayload {
	uint32 type;
	int32 size;
	void* data;
};

class StreamQueue {
public:
	// inputName names the input semaphore ("permit input" or "file input
	// marshal"); limit bounds the queue; bufferSize is the size of the
	// pool's buffers; payloads dropped by a full queue are counted for the
	// owner (the element), where the host reports them.
	StreamQueue(const char* inputName, int limit, int32 bufferSize, const void* owner = nullptr);
	~StreamQueue();
	StreamQueue(const StreamQueue&) = delete;
	StreamQueue& operator=(const StreamQueue&) = delete;

	// Input side: serialises input calls. False once the queue is closed.
	bool EnterInput();
	void LeaveInput();

	// A zeroed pool buffer of bufferSize bytes.
	void* GetBuffer();
	// Gives a pool buffer back.
	void Recycle(void* buffer);
	// Appends the payload and wakes the output. When the queue is full the
	// caller waits for room (letting go of the lock meanwhile, however
	// often it holds it). Where it may not wait, or the queue is closed,
	// the payload is dropped (its buffer recycled or freed), counted, and
	// false returned.
	bool Put(const QueuedPayload& payload);

	// Output side: returns at once while something is queued, otherwise
	// sleeps until something is. False once closed.
	bool WaitOutput();
	// Takes the oldest payload; false when none is queued.
	bool Take(QueuedPayload* payload);
	// Releases what an output item holds: a pool buffer goes back to the
	// pool, any other owned payload is freed; the item is zeroed.
	void ReleaseItem(ZItem& item);
	// The whole source port of a module that hands out up to `slots`
	// payloads per call, each as an item of the payload's type, in a list
	// of `slots` items it allocates on the first call. Returns -1, with
	// the items released, once the queue is closed or `closed` is set.
	int ServeBatch(const std::atomic<bool>& closed, ZItem*& items, int& count, int slots);

	// Deletes both semaphores, which ends blocked and later port calls,
	// and ends every wait for room.
	void Close();

	// Guards the queue and the pool; recursive, so a caller may hold it
	// across a whole input walk.
	BLocker& Lock() { return fLock; }
	int32 CountQueued();
	int32 CountPooled();
	int Limit() const { return fLimit; }
	int32 BufferSize() const { return fBufferSize; }

private:
	void Discard(const QueuedPayload& payload);

	sem_id fInput;
	sem_id fOutput;
	const int fLimit;
	// A waiting producer is woken once the output has taken the queue down
	// to this, so that it puts a run of payloads per wake-up.
	const int fLowWater;
	const int32 fBufferSize;
	const void* fOwner;
	BLocker fLock;
	std::deque<QueuedPayload> fQueue;
	std::vector<void*> fPool;
	// The output sleeps on fOutput; set and cleared under the lock.
	bool fOutputWaiting = false;
	RoomWait fRoom;
};
