/*
 * Carries payloads from the input side to the source port through a bounded queue under one
 * recursive lock. Put waits in RoomWait while the queue is full, and releases the output semaphore
 * once for each sleep that WaitOutput flagged; Take wakes producers at half the limit. Buffers of
 * exactly the pool size go back to the pool.
 */
#include "StreamQueue.h"

#include <Autolock.h>

#include <cstring>

// The input semaphore starts at one, so one EnterInput caller passes at a time; low water is half
// the limit, rounded down (a limit of 9 gives 4).
StreamQueue::StreamQueue(const char* inputName, int limit, int32 bufferSize, const void* owner)
	: fInput(create_sem(1, inputName)),
	  fOutput(create_sem(0, "output active")),
	  fLimit(limit),
	  fLowWater(limit / 2),
	  fBufferSize(bufferSize),
	  fOwner(owner),
	  fLock("stream queue"),
	  fRoom(owner)
{
}

StreamQueue::~StreamQueue()
{
	// Closing first ends every wait on the semaphores and every wait for room.
	Close();
	BAutolock guard(fLock);
	for (const QueuedPayload& payload : fQueue)
		free(payload.data);
	fQueue.clear();
	for (void* buffer : fPool)
		free(buffer);
	fPool.clear();
}

bool StreamQueue::EnterInput()
{
	return acquire_sem(fInput) == B_OK;
}

void StreamQueue::LeaveInput()
{
	release_sem(fInput);
}

void* StreamQueue::GetBuffer()
{
	void* buffer = nullptr;
	{
		BAutolock guard(fLock);
		if (!fPool.empty()) {
			buffer = fPool.back();
			fPool.pop_back();
		}
	}
	if (!buffer)
		buffer = malloc(size_t(fBufferSize));
	memset(buffer, 0, size_t(fBufferSize));
	return buffer;
}

void StreamQueue::Recycle(void* buffer)
{
	if (!buffer)
		return;
	BAutolock guard(fLock);
	fPool.push_back(buffer);
}

void StreamQueue::Discard(const QueuedPayload& payload)
{
	// A size-zero payload owns nothing; any size other than the buffer size is a malloc block.
	if (payload.size == fBufferSize)
		Recycle(payload.data);
	else if (payload.size != 0)
		free(payload.data);
}

bool StreamQueue::Put(const QueuedPayload& payload)
{
	bool wake = false;
	{
		BAutolock guard(fLock);
		// Checked again after each wake, since another producer may have filled the room.
		while (int(fQueue.size()) >= fLimit) {
			if (!fRoom.Wait(fLock)) {
				Discard(payload);
				platform_count_drops(fOwner, 1);
				return false;
			}
		}
		fQueue.push_back(payload);
		// Cleared so that a second Put does not release the semaphore again for the same sleep.
		wake = fOutputWaiting;
		fOutputWaiting = false;
	}
	// Woken after the lock is let go (when the caller does not hold it
	// too): the output's Take would otherwise find it held by the thread
	// that is still waking it.
	if (wake)
		release_sem(fOutput);
	return true;
}

bool StreamQueue::WaitOutput()
{
	{
		BAutolock guard(fLock);
		if (!fQueue.empty())
			return true;
		// Set under the lock, so a Put that follows sees it; the semaphore's count keeps a release
		// that comes before the acquire.
		fOutputWaiting = true;
	}
	return acquire_sem(fOutput) == B_OK;
}

bool StreamQueue::Take(QueuedPayload* payload)
{
	BAutolock guard(fLock);
	if (fQueue.empty())
		return false;
	*payload = fQueue.front();
	fQueue.pop_front();
	// Waiting producers waited for a full queue; the output passes this
	// mark once on its way down.
	if (int(fQueue.size()) == fLowWater && fRoom.Waiting())
		fRoom.Notify();
	return true;
}

void StreamQueue::ReleaseItem(ZItem& item)
{
	if (item.size == fBufferSize)
		Recycle(item.data);
	else if (item.size != 0)
		free(item.data);
	item = ZItem();
}

int StreamQueue::ServeBatch(const std::atomic<bool>& closed, ZItem*& items, int& count, int slots)
{
	while (!closed && WaitOutput()) {
		if (count == 0) {
			items = new ZItem[size_t(slots)];
			count = slots;
		}
		BAutolock guard(fLock);
		// An empty queue here sends the port back to wait.
		if (fQueue.empty())
			continue;
		// Payloads handed out on the previous call are released first; items left unfilled stay
		// zeroed.
		for (int i = 0; i < count; i++)
			ReleaseItem(items[i]);
		QueuedPayload payload;
		for (int i = 0; i < count && i < slots && Take(&payload); i++) {
			items[i].type = payload.type;
			items[i].data = payload.data;
			items[i].size = payload.size;
		}
		return 0;
	}
	for (int i = 0; i < count; i++)
		clear_item_plain(items[i]);
	return -1;
}

void StreamQueue::Close()
{
	fRoom.Close();
	delete_sem(fInput);
	delete_sem(fOutput);
}

int32 StreamQueue::CountQueued()
{
	BAutolock guard(fLock);
	return int32(fQueue.size());
}

int32 StreamQueue::CountPooled()
{
	BAutolock guard(fLock);
	return int32(fPool.size());
}
