// What the MIDI endpoint modules share besides the packet queue: the
// consumer that turns each message it receives into one event (marks 0)
// for a MidiQueue, and the send path that sprays the events and system-
// exclusive messages of an item list through a producer. Modules that use
// it link the MIDI kit.
#pragma once

#include "MidiQueue.h"
#include "ZItem.h"

#include <MidiProducer.h>
#include <MidiRoster.h>
#include <OS.h>
#include <Resources.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// A local consumer feeding a queue. The queue outlives the consumer.
class QueueConsumer : public BMidiLocalConsumer {
public:
	QueueConsumer(MidiQueue* queue, const char* name = nullptr) : BMidiLocalConsumer(name), fQueue(queue) {}

	void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time) override
	{
		In(0x80 | channel, note, velocity, time);
	}
	void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time) override
	{
		In(0x90 | channel, note, velocity, time);
	}
	void KeyPressure(uchar channel, uchar note, uchar pressure, bigtime_t time) override
	{
		In(0xA0 | channel, note, pressure, time);
	}
	void ControlChange(uchar channel, uchar controller, uchar value, bigtime_t time) override
	{
		In(0xB0 | channel, controller, value, time);
	}
	void ProgramChange(uchar channel, uchar program, bigtime_t time) override
	{
		In(0xC0 | channel, program, 0, time);
	}
	void ChannelPressure(uchar channel, uchar pressure, bigtime_t time) override
	{
		In(0xD0 | channel, pressure, 0, time);
	}
	void PitchBend(uchar channel, uchar lsb, uchar msb, bigtime_t time) override
	{
		In(0xE0 | channel, lsb, msb, time);
	}
	void SystemExclusive(void* data, size_t length, bigtime_t time) override
	{
		fQueue->SysExIn(data, length, time);
	}
	void SystemCommon(uchar status, uchar data1, uchar data2, bigtime_t time) override
	{
		In(status, data1, data2, time);
	}
	void SystemRealTime(uchar status, bigtime_t time) override { In(status, 0, 0, time); }
	void MessagesLost(int32 count, int32 why) override
	{
		switch (why) {
			case B_MIDI_LOST_SYSEX_TOO_LONG:
				fQueue->Lost(count, why,
					"a system-exclusive message from system MIDI was longer than 65536 bytes and was dropped");
				break;
			case B_MIDI_LOST_SYSEX_CUT:
				fQueue->Lost(count, why,
					"a system-exclusive message from system MIDI was cut short by another message and was dropped");
				break;
			default:
				fQueue->Lost(count);
				break;
		}
	}

protected:
	~QueueConsumer() override = default;

private:
	void In(int status, uchar data1, uchar data2, bigtime_t time)
	{
		fQueue->EventIn(MIDISeq{uint8(status), data1, data2, 0}, time);
	}

	MidiQueue* fQueue;
};

// One event of a packet through the producer, by status AND 0x70. A
// system-exclusive start byte is not sent; 0xF8 and up go as real-time
// messages, 0xF1 to 0xF7 as system common ones.
inline void midiSysEvSend(const BMidiLocalProducer* producer, const MIDISeq& event, bigtime_t time)
{
	if (event.status == 0xF0)
		return;
	if (event.status & 0x08)
		producer->SpraySystemRealTime(event.status, time);
	else
		producer->SpraySystemCommon(event.status, event.data1, event.data2, time);
}

inline void midiEventSend(const BMidiLocalProducer* producer, const MIDISeq& event, bigtime_t time)
{
	if (!producer || event.status == 0)
		return;
	uint8 channel = event.status & 0x0F;
	switch (event.status & 0x70) {
		case 0x00: producer->SprayNoteOff(channel, event.data1, event.data2, time); break;
		case 0x10: producer->SprayNoteOn(channel, event.data1, event.data2, time); break;
		case 0x20: producer->SprayKeyPressure(channel, event.data1, event.data2, time); break;
		case 0x30: producer->SprayControlChange(channel, event.data1, event.data2, time); break;
		case 0x40: producer->SprayProgramChange(channel, event.data1, time); break;
		case 0x50: producer->SprayChannelPressure(channel, event.data1, time); break;
		case 0x60: producer->SprayPitchBend(channel, event.data1, event.data2, time); break;
		default: midiSysEvSend(producer, event, time); break;
	}
}

inline void midiSysExSend(const BMidiLocalProducer* producer, void* data, size_t length, bigtime_t time)
{
	if (producer)
		producer->SpraySystemExclusive(data, length, time);
}

// System-exclusive bodies a send would not put on the wire.
struct SendRefusals {
	// Longer than system MIDI carries.
	int32 tooLong = 0;
	// Holding a byte of 0x80 or more: not MIDI data, and sent raw it would
	// end the message early or start another.
	int32 notData = 0;
};

// Sprays every 'MIDI' event (up to a zero status byte or 32 events) and
// every 'MSYX' body of the list, all stamped with one reading of the
// clock; other items are ignored and the list is left as it came. A body
// that is too long or not MIDI data is not sent at all, and counted.
inline SendRefusals send_midi_items(const BMidiLocalProducer* producer, const ZItem* items, int count)
{
	SendRefusals refused;
	if (!producer || !items)
		return refused;
	bigtime_t now = system_time();
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		if (item.type == Z_MIDI && item.data) {
			// An owned packet shorter than 128 bytes is read no further.
			int slots = item.size > 0 && item.size < kPacketBytes ? item.size / 4 : kPacketSlots;
			const MIDISeq* events = static_cast<const MIDISeq*>(item.data);
			for (int e = 0; e < slots && events[e].status != 0; e++)
				midiEventSend(producer, events[e], now);
		} else if (item.type == Z_MSYX && item.data && item.size > 0) {
			const uint8* body = static_cast<const uint8*>(item.data);
			size_t length = size_t(item.size);
			if (length > B_MIDI_SYSTEM_SYSEX_LIMIT)
				refused.tooLong++;
			else if (std::any_of(body, body + length, [](uint8 byte) { return byte >= 0x80; }))
				refused.notData++;
			else
				midiSysExSend(producer, item.data, length, now);
		}
	}
	return refused;
}

// Counts what sends refused as dropped by the element, and says each kind
// once.
inline void report_refusals(DropReport& report, const SendRefusals& refused)
{
	report.Count(refused.tooLong, 0, "a system-exclusive message longer than 65536 bytes was not sent");
	report.Count(refused.notData, 1,
		"a system-exclusive message holding a byte of 0x80 or more (not MIDI data) was not sent");
}

// The endpoint icon of a module file: a copy of its 'VICN' resource
// "midiport vector icon", found through an address inside the module.
// Leaves *data null and *size 0 when the resource is missing or empty.
inline void load_port_icon(const void* anchor, void** data, size_t* size)
{
	*data = nullptr;
	*size = 0;
	BResources resources;
	if (resources.SetToImage(anchor) != B_OK)
		return;
	size_t length = 0;
	const void* icon = resources.LoadResource('VICN', "midiport vector icon", &length);
	if (!icon || length == 0)
		return;
	if (void* copy = malloc(length)) {
		memcpy(copy, icon, length);
		*data = copy;
		*size = length;
	}
}

// Gives a published endpoint its properties: the "icon" field of type
// 'VICN' when there is an icon.
inline void set_port_properties(BMidiEndpoint* endpoint, const void* icon, size_t size)
{
	BMessage properties;
	if (icon && size > 0)
		properties.AddData("icon", 'VICN', icon, ssize_t(size));
	endpoint->SetProperties(&properties);
}

// The roster's producer or consumer of that name, acquired; null when
// there is none or the name is empty.
template <class Endpoint>
Endpoint* find_by_name(const char* name, Endpoint* (*next)(int32*))
{
	if (!name || !*name)
		return nullptr;
	int32 id = 0;
	while (Endpoint* endpoint = next(&id)) {
		if (strcmp(endpoint->Name(), name) == 0)
			return endpoint;
		endpoint->Release();
	}
	return nullptr;
}

inline BMidiProducer* find_producer(const char* name)
{
	return find_by_name<BMidiProducer>(name, BMidiRoster::NextProducer);
}

inline BMidiConsumer* find_consumer(const char* name)
{
	return find_by_name<BMidiConsumer>(name, BMidiRoster::NextConsumer);
}

// The endpoint an element publishes in the roster under a name, replaced
// whenever the name changes (T is a local producer or consumer). Safe to
// use from the panel's thread and the port's thread at once.
template <class T>
class PublishedEndpoint {
public:
	~PublishedEndpoint() { Unpublish(); }

	// Withdraws the endpoint published so far, then registers make(name)
	// under the name with the icon as its property; an empty name
	// publishes nothing.
	template <class Make>
	void Publish(const char* name, const void* icon, size_t iconSize, Make make)
	{
		std::lock_guard<std::mutex> guard(fLock);
		UnpublishLocked();
		fName = name ? name : "";
		if (fName.empty())
			return;
		fEndpoint = make(fName.c_str());
		set_port_properties(fEndpoint, icon, iconSize);
		fEndpoint->Register();
	}

	void Unpublish()
	{
		std::lock_guard<std::mutex> guard(fLock);
		UnpublishLocked();
	}

	// The name published under; empty when nothing is.
	std::string Name()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fEndpoint ? fName : std::string();
	}

	// The endpoint with a reference of the caller's own (null when none):
	// a Publish on another thread may let go of the element's meanwhile.
	T* Acquire()
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fEndpoint)
			fEndpoint->Acquire();
		return fEndpoint;
	}

private:
	void UnpublishLocked()
	{
		// Withdrawn from the roster at once, even while others (a link
		// connected to it, a send in progress) still hold references; the
		// last one stops it.
		if (fEndpoint) {
			fEndpoint->Unregister();
			fEndpoint->Release();
		}
		fEndpoint = nullptr;
		fName.clear();
	}

	std::mutex fLock;
	std::string fName;
	T* fEndpoint = nullptr;
};
