// Rewriting a MIDI packet in place when the rewrite may insert events
// (a release ahead of a note-on, say): the events are copied out first,
// then written back from the start of the packet.
//
// The insertion budget keeps the result within the packet's 32 slots. It
// is the number of sounding note-ons k, or 32 - n when k + n (n events in
// all) would exceed 32; a rewrite spends one unit for each event it may
// insert, and decides itself what becomes of a note-on it cannot pay for
// (the polyphony limiter drops it, the repeated-note serialiser passes it
// without the inserted release). Nothing is allocated.
#pragma once

#include "Packet.h"

// A note-on with a non-zero velocity.
inline bool is_sounding_note_on(const MIDISeq& event)
{
	return (event.status & 0x70) == 0x10 && event.data2 != 0;
}

// A note-off, or a note-on with velocity 0.
inline bool is_note_release(const MIDISeq& event)
{
	return (event.status & 0x70) == 0x00 || ((event.status & 0x70) == 0x10 && event.data2 == 0);
}

// Channel * 128 + note number: 0 to 2047.
inline int note_key(const MIDISeq& event)
{
	return (event.status & 0x0F) * 128 + (event.data1 & 0x7F);
}

class PacketRewrite {
public:
	explicit PacketRewrite(void* packet) : fOut(packet, packet ? kPacketSlots : 0)
	{
		for (const MIDISeq& event : PacketEvents(packet)) {
			fEvents[fCount++] = event;
			if (is_sounding_note_on(event))
				fNoteOns++;
		}
		fBudget = fNoteOns + fCount > kPacketSlots ? kPacketSlots - fCount : fNoteOns;
	}

	// The events as they were, to be read while the packet is rewritten.
	const MIDISeq* begin() const { return fEvents; }
	const MIDISeq* end() const { return fEvents + fCount; }
	int Count() const { return fCount; }
	int NoteOns() const { return fNoteOns; }
	int Budget() const { return fBudget; }

	// Spends one unit of the budget; false when it is used up.
	bool TakeBudget()
	{
		if (fBudget <= 0)
			return false;
		fBudget--;
		return true;
	}

	// Writes the next event of the rewritten packet.
	void Put(const MIDISeq& event) { fOut.put(event); }
	int Written() const { return fOut.count(); }
	// Ends the rewritten list with an all-zero slot when fewer than 32
	// events were written.
	void Finish() { fOut.terminate(); }

private:
	MIDISeq fEvents[kPacketSlots];
	PacketWriter fOut;
	int fCount = 0;
	int fNoteOns = 0;
	int fBudget = 0;
};
