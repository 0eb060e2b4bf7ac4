#include "MidiQueue.h"

#include "Packet.h"

#include <climits>
#include <cstdio>
#include <cstring>

void DropReport::Count(int64 count, int kind, const char* reason)
{
	if (count <= 0)
		return;
	platform_count_drops(fOwner, count);
	if (!reason || kind < 0 || kind > 31)
		return;
	uint32 bit = uint32(1) << kind;
	if (!(fSaid.fetch_or(bit) & bit))
		fprintf(stderr, "%s: %s\n", fModule, reason);
}

MidiQueue::MidiQueue(const void* owner, const char* module)
	: fDrops(owner, module), fLock("midi queue"), fQueueSem(create_sem(0, "traveller queue")),
	  fRoomSem(create_sem(0, "packet room"))
{
}

MidiQueue::~MidiQueue()
{
	Close();
	fLock.Lock();
	for (; fCount > 0; fCount--, fFirst = (fFirst + 1) % kMaxBatches) {
		Batch& batch = fLine[fFirst];
		if (batch.sysex)
			free(batch.data);
		else
			delete[] batch.data;
	}
	while (fSpareCount > 0)
		delete[] fSpare[--fSpareCount];
	fLock.Unlock();
}

void MidiQueue::Close()
{
	if (fClosed.exchange(true))
		return;
	delete_sem(fQueueSem);
	delete_sem(fRoomSem);
}

uint8* MidiQueue::FreshPacket()
{
	return fSpareCount > 0 ? fSpare[--fSpareCount] : new_packet();
}

bool MidiQueue::Room()
{
	while (fCount == kMaxBatches && !fClosed.load()) {
		fRoomWaiting++;
		fLock.Unlock();
		// A deleted semaphore (the queue closed) ends the wait as well.
		acquire_sem(fRoomSem);
		fLock.Lock();
		fRoomWaiting--;
	}
	return !fClosed.load();
}

void MidiQueue::EventIn(const MIDISeq& event, bigtime_t time)
{
	if (fClosed.load() || !fLock.Lock())
		return;
	if (!fOpen || Back().size == kPacketSlots) {
		if (!Room()) {
			fLock.Unlock();
			return;
		}
		fLine[(fFirst + fCount) % kMaxBatches] = Batch{FreshPacket(), 0, false, time};
		fCount++;
		fOpen = true;
		release_sem(fQueueSem);
	}
	Batch& batch = Back();
	reinterpret_cast<MIDISeq*>(batch.data)[batch.size++] = event;
	batch.time = time;
	fLock.Unlock();
}

void MidiQueue::SysExIn(const void* data, size_t length, bigtime_t time)
{
	if (fClosed.load())
		return;
	// A message with no body carries nothing to hand out.
	if (length == 0)
		return;
	if (length > size_t(INT32_MAX)) {
		fDrops.Count(1);
		return;
	}
	void* copy = malloc(length);
	memcpy(copy, data, length);
	if (!fLock.Lock()) {
		free(copy);
		return;
	}
	if (!Room()) {
		fLock.Unlock();
		free(copy);
		return;
	}
	fLine[(fFirst + fCount) % kMaxBatches] = Batch{static_cast<uint8*>(copy), int32(length), true, time};
	fCount++;
	fOpen = false;
	release_sem(fQueueSem);
	fLock.Unlock();
}

namespace {

void RaiseToRealTime()
{
	// Asked once per thread: the host's thread keeps the priority.
	static const char key = 0;
	if (platform_first_on_thread(&key))
		set_thread_priority(find_thread(nullptr), B_REAL_TIME_PRIORITY);
}

}  // namespace

int MidiQueue::Pull(ZItem*& items, int& count)
{
	if (fClosed.load()) {
		// The array and every payload in it go; the host's pointer with them.
		if (items)
			clearItems(items, count);
		items = nullptr;
		count = 0;
		return -1;
	}
	RaiseToRealTime();
	if (count == 0 || !items) {
		items = new ZItem[6];
		count = 6;
		items[0].type = Z_MTIM;
		items[1].type = Z_MIDI;
		items[1].data = new_packet();
		items[1].size = kPacketBytes;
	}
	// One count per packet or message in line. A deleted semaphore (the
	// element closed) ends the wait as well.
	acquire_sem(fQueueSem);
	ZItem& out = items[1];
	fLock.Lock();
	// What this port handed out last time comes back: a packet is kept
	// for reuse, a message's copy is freed.
	if (out.type == Z_MIDI && out.data && out.size == kPacketBytes && fSpareCount < kMaxBatches)
		fSpare[fSpareCount++] = static_cast<uint8*>(out.data);
	else if (out.type == Z_MIDI)
		delete[] static_cast<uint8*>(out.data);
	else if (out.size != 0)
		free(out.data);
	out = zero_item;
	if (fCount > 0) {
		Batch batch = fLine[fFirst];
		fFirst = (fFirst + 1) % kMaxBatches;
		if (--fCount == 0)
			fOpen = false;
		if (fRoomWaiting > 0)
			release_sem(fRoomSem);
		fLatest = batch.time;
		if (batch.sysex) {
			out.type = Z_MSYX;
			out.data = batch.data;
			out.size = batch.size;
		} else {
			if (batch.size < kPacketSlots)
				reinterpret_cast<MIDISeq*>(batch.data)[batch.size] = MIDISeq{0, 0, 0, 0};
			out.type = Z_MIDI;
			out.data = batch.data;
			out.size = kPacketBytes;
		}
	} else {
		// Woken by the close with nothing in line: an empty packet.
		uint8* packet = FreshPacket();
		reinterpret_cast<MIDISeq*>(packet)[0] = MIDISeq{0, 0, 0, 0};
		out.type = Z_MIDI;
		out.data = packet;
		out.size = kPacketBytes;
	}
	items[0].type = Z_MTIM;
	items[0].size = 0;
	set_zvalue(items[0], int32(fLatest / 1000));
	fLock.Unlock();
	return 0;
}
