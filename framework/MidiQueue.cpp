#include "MidiQueue.h"

#include "Packet.h"

#include <climits>
#include <cstring>

MidiQueue::MidiQueue(const void* owner)
	: fOwner(owner), fLock("midi queue"), fQueueSem(create_sem(0, "traveller queue"))
{
}

void MidiQueue::Dropped()
{
	platform_count_drops(fOwner, 1);
}

MidiQueue::~MidiQueue()
{
	Close();
	fLock.Lock();
	delete[] fPacket;
	delete[] fSpare;
	free(fSysEx);
	fPacket = fSpare = nullptr;
	fSysEx = nullptr;
	fLock.Unlock();
}

void MidiQueue::Close()
{
	fClosed.store(true);
	delete_sem(fQueueSem);
}

void MidiQueue::EventIn(const MIDISeq& event, bigtime_t time)
{
	if (fClosed.load() || !fLock.Lock())
		return;
	if (fPacket && fCount < kPacketSlots) {
		reinterpret_cast<MIDISeq*>(fPacket)[fCount++] = event;
		fLatest = time;
	} else {
		Dropped();
	}
	if (!fSignalled && fCount != 0) {
		release_sem(fQueueSem);
		fSignalled = true;
	}
	fLock.Unlock();
}

void MidiQueue::SysExIn(const void* data, size_t length, bigtime_t time)
{
	if (fClosed.load() || !fLock.Lock())
		return;
	// A message with no body carries nothing to hand out.
	if (length == 0) {
		fLock.Unlock();
		return;
	}
	if (fSysEx || length > size_t(INT32_MAX)) {
		Dropped();
		fLock.Unlock();
		return;
	}
	fSysEx = malloc(length);
	memcpy(fSysEx, data, length);
	fSysExSize = int32(length);
	fLatest = time;
	if (!fSignalled) {
		release_sem(fQueueSem);
		fSignalled = true;
	}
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
	ZItem& out = items[1];
	fLock.Lock();
	if (!fPacket) {
		fPacket = static_cast<uint8*>(out.data);
		fCount = 0;
		out.data = new_packet();
		out.size = kPacketBytes;
	}
	bool pending = fCount != 0 || fSysEx;
	if (!pending || fWaiting > 0) {
		fWaiting++;
		fLock.Unlock();
		// A deleted semaphore (the element closed) ends the wait as well.
		acquire_sem(fQueueSem);
		fLock.Lock();
		fWaiting--;
	}
	if (out.type == Z_MIDI) {
		if (out.data && !fSpare)
			fSpare = static_cast<uint8*>(out.data);
		else
			delete[] static_cast<uint8*>(out.data);
	} else if (out.size != 0) {
		free(out.data);
	}
	if (fSysEx) {
		out.type = Z_MSYX;
		out.data = fSysEx;
		out.size = fSysExSize;
		fSysEx = nullptr;
		fSysExSize = 0;
	} else {
		out.type = Z_MIDI;
		out.size = kPacketBytes;
		out.data = fPacket;
		if (fCount < kPacketSlots)
			reinterpret_cast<MIDISeq*>(fPacket)[fCount] = MIDISeq{0, 0, 0, 0};
		if (fSpare) {
			fPacket = fSpare;
			fSpare = nullptr;
		} else {
			fPacket = new_packet();
		}
		fCount = 0;
	}
	items[0].type = Z_MTIM;
	items[0].size = 0;
	set_zvalue(items[0], int32(fLatest / 1000));
	fSignalled = false;
	fLock.Unlock();
	return 0;
}
