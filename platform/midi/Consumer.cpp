// Local consumers: the queue each one reads on its own thread, and the
// parsing of message bytes into handler calls.

#include "MidiPrivate.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace midi_private {

size_t message_length(uint8 status)
{
	if (status < 0x80)
		return 0;
	if (status < 0xF0)
		return (status & 0xE0) == 0xC0 ? 2 : 3;
	switch (status) {
		case 0xF0: return 0;
		case 0xF1:
		case 0xF3: return 2;
		case 0xF2: return 3;
		default: return 1;
	}
}

ConsumerQueue::ConsumerQueue(BMidiLocalConsumer* owner) : fOwner(owner)
{
	sem_init(&fWake, 0, 0);
	fScratch.resize(kInlineLimit);
}

ConsumerQueue::~ConsumerQueue()
{
	// Indirect blocks still queued belong to the queue.
	EventRing::Header header;
	while (fLocal.Peek(&header)) {
		if (header.flags & kIndirect) {
			IndirectBlock block;
			fLocal.Read(0, &block, sizeof block);
			free(block.data);
		}
		fLocal.Consume();
	}
	delete fSystem.load();
	sem_destroy(&fWake);
}

void ConsumerQueue::Start(const char* name)
{
	char threadName[B_OS_NAME_LENGTH];
	snprintf(threadName, sizeof threadName, "%s consumer", name && *name ? name : "MIDI");
	thread = spawn_thread(Loop, threadName, B_REAL_TIME_PRIORITY, this);
	resume_thread(thread);
}

bool ConsumerQueue::OnOwnThread() const
{
	return find_thread(nullptr) == thread;
}

void ConsumerQueue::Stop()
{
	if (OnOwnThread()) {
		fDeleteOnExit = true;
		fQuit = true;
		return;
	}
	fQuit = true;
	sem_post(&fWake);
	status_t result;
	wait_for_thread(thread, &result);
}

bool ConsumerQueue::Put(int32 producer, bigtime_t time, const uint8* a, size_t na, const uint8* b,
	size_t nb, const uint8* c, size_t nc)
{
	size_t length = na + nb + nc;
	bool written;
	if (length <= kInlineLimit) {
		std::lock_guard<std::mutex> guard(fWriteLock);
		written = fLocal.Write(time, uint32(producer), a, na, b, nb, c, nc);
	} else {
		// Long messages travel as a block of their own.
		IndirectBlock block{static_cast<uint8*>(malloc(length)), length};
		if (!block.data)
			return false;
		memcpy(block.data, a, na);
		if (nb)
			memcpy(block.data + na, b, nb);
		if (nc)
			memcpy(block.data + na + nb, c, nc);
		std::lock_guard<std::mutex> guard(fWriteLock);
		written = fLocal.Write(time, uint32(producer) | kIndirect, &block, sizeof block);
		if (!written)
			free(block.data);
	}
	if (!written)
		localDropped.fetch_add(1, std::memory_order_relaxed);
	sem_post(&fWake);
	return written;
}

EventRing* ConsumerQueue::SystemRing()
{
	std::lock_guard<std::mutex> guard(fSystemLock);
	if (!fSystem.load())
		fSystem.store(new EventRing(kSystemRingBytes));
	return fSystem.load();
}

status_t ConsumerQueue::Loop(void* data)
{
	ConsumerQueue* queue = static_cast<ConsumerQueue*>(data);
	while (!queue->fQuit) {
		while (sem_wait(&queue->fWake) != 0 && errno == EINTR) {
		}
		if (queue->fQuit)
			break;
		queue->DrainLocal();
		queue->DrainSystem();
		queue->ReportDrops();
	}
	if (queue->fDeleteOnExit)
		delete static_cast<BMidiEndpoint*>(queue->fOwner);
	return B_OK;
}

void ConsumerQueue::Deliver(uint8* bytes, size_t length, bigtime_t time)
{
	fOwner->Data(bytes, length, true, time);
}

void ConsumerQueue::DrainLocal()
{
	EventRing::Header header;
	while (!fQuit && fLocal.Peek(&header)) {
		currentProducer.store(int32(header.flags & ~kIndirect), std::memory_order_relaxed);
		if (header.flags & kIndirect) {
			IndirectBlock block;
			fLocal.Read(0, &block, sizeof block);
			fLocal.Consume();
			Deliver(block.data, block.length, header.time);
			free(block.data);
		} else {
			fLocal.Read(0, fScratch.data(), header.length);
			fLocal.Consume();
			Deliver(fScratch.data(), header.length, header.time);
		}
	}
}

void ConsumerQueue::DrainSystem()
{
	EventRing* ring = fSystem.load();
	if (!ring)
		return;
	currentProducer.store(0, std::memory_order_relaxed);
	EventRing::Header header;
	while (!fQuit && ring->Peek(&header)) {
		// The parser takes bytes in any pieces: an event longer than the
		// scratch buffer (a long system-exclusive message in one event)
		// is read in parts.
		for (size_t at = 0; at < header.length; at += fScratch.size()) {
			size_t part = std::min(fScratch.size(), size_t(header.length) - at);
			ring->Read(at, fScratch.data(), part);
			ParseSystem(fScratch.data(), part, header.time);
		}
		ring->Consume();
	}
}

void ConsumerQueue::ReportDrops()
{
	int64 drops = systemDropped.load(std::memory_order_relaxed) + localDropped.load(std::memory_order_relaxed);
	if (drops == fReportedDrops)
		return;
	int64 count = drops - fReportedDrops;
	fReportedDrops = drops;
	fOwner->MessagesLost(int32(std::min<int64>(count, INT32_MAX)), B_MIDI_LOST_QUEUE_FULL);
}

// Parses the bytes of events from system MIDI, in pieces of any size.
// Events are normally whole messages; a system-exclusive message may be
// one event or be split over several, with real-time bytes in between,
// and is put back together up to the system limit (a longer one, one cut
// short, or one that lost a part to a full ring, is dropped whole).
void ConsumerQueue::ParseSystem(const uint8* bytes, size_t length, bigtime_t time)
{
	for (size_t i = 0; i < length; i++) {
		uint8 byte = bytes[i];
		if (byte >= 0xF8) {
			Deliver(&byte, 1, time);
			continue;
		}
		if (fInSysEx) {
			if (byte == 0xF7 || byte >= 0x80) {
				// A message that lost a part to a full ring is dropped (the
				// loss is reported with the ring's); one too long, or cut
				// short, is reported here.
				bool lostPart = systemDropped.load(std::memory_order_relaxed) != fSysExDrops;
				if (byte == 0xF7 && !fSysExBroken && !lostPart) {
					fSysEx.push_back(0xF7);
					Deliver(fSysEx.data(), fSysEx.size(), time);
				} else if (!lostPart) {
					fOwner->MessagesLost(1, fSysExBroken ? B_MIDI_LOST_SYSEX_TOO_LONG : B_MIDI_LOST_SYSEX_CUT);
				}
				fInSysEx = false;
				fSysEx.clear();
				if (byte == 0xF7)
					continue;
			} else {
				if (fSysEx.size() < B_MIDI_SYSTEM_SYSEX_LIMIT + 1)
					fSysEx.push_back(byte);
				else
					fSysExBroken = true;
				continue;
			}
		}
		if (byte == 0xF0) {
			fInSysEx = true;
			fSysExBroken = false;
			fSysExDrops = systemDropped.load(std::memory_order_relaxed);
			fSysEx.clear();
			fSysEx.reserve(1024);
			fSysEx.push_back(0xF0);
			fHave = fNeed = 0;
			continue;
		}
		if (byte >= 0x80) {
			fMessage[0] = byte;
			fHave = 1;
			fNeed = message_length(byte);
			fRunning = byte < 0xF0 ? byte : 0;
		} else if (fHave > 0 && fHave < fNeed) {
			fMessage[fHave++] = byte;
		} else if (fRunning) {
			// Running status: a data byte starts a new message.
			fMessage[0] = fRunning;
			fMessage[1] = byte;
			fHave = 2;
			fNeed = message_length(fRunning);
		} else {
			continue;
		}
		if (fHave == fNeed) {
			Deliver(fMessage, fNeed, time);
			fHave = fNeed = 0;
		}
	}
}

}  // namespace midi_private

using midi_private::ConsumerQueue;

BMidiLocalConsumer::BMidiLocalConsumer(const char* name)
	: BMidiConsumer(name, true), fQueue(new ConsumerQueue(this))
{
	fQueue->Start(name);
}

BMidiLocalConsumer::~BMidiLocalConsumer()
{
	delete fQueue;
}

void BMidiLocalConsumer::SetLatency(bigtime_t latency)
{
	fLatency.store(latency < 0 ? 0 : latency);
}

int32 BMidiLocalConsumer::GetProducerID() const
{
	return fQueue->currentProducer.load(std::memory_order_relaxed);
}

thread_id BMidiLocalConsumer::Thread() const
{
	return fQueue->thread;
}

void BMidiLocalConsumer::Data(uchar* data, size_t length, bool, bigtime_t time)
{
	if (!data || length == 0)
		return;
	uint8 status = data[0];
	uint8 d1 = length > 1 ? data[1] : 0;
	uint8 d2 = length > 2 ? data[2] : 0;
	uint8 channel = status & 0x0F;
	if (status < 0x80)
		return;
	if (status < 0xF0 && length < midi_private::message_length(status))
		return;
	switch (status & 0xF0) {
		case 0x80: NoteOff(channel, d1, d2, time); return;
		case 0x90: NoteOn(channel, d1, d2, time); return;
		case 0xA0: KeyPressure(channel, d1, d2, time); return;
		case 0xB0: ControlChange(channel, d1, d2, time); return;
		case 0xC0: ProgramChange(channel, d1, time); return;
		case 0xD0: ChannelPressure(channel, d1, time); return;
		case 0xE0: PitchBend(channel, d1, d2, time); return;
	}
	if (status == 0xF0) {
		// The body only: without F0 and, when present, the closing F7.
		size_t body = length - 1;
		if (body > 0 && data[length - 1] == 0xF7)
			body--;
		SystemExclusive(data + 1, body, time);
	} else if (status >= 0xF8) {
		SystemRealTime(status, time);
	} else {
		SystemCommon(status, d1, d2, time);
	}
}

void BMidiLocalConsumer::NoteOff(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::NoteOn(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::KeyPressure(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::ControlChange(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::ProgramChange(uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::ChannelPressure(uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::PitchBend(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::SystemExclusive(void*, size_t, bigtime_t) {}
void BMidiLocalConsumer::SystemCommon(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::SystemRealTime(uchar, bigtime_t) {}
void BMidiLocalConsumer::MessagesLost(int32, int32) {}
