// The range markers: each marks the events of the first few message
// classes whose tested data byte lies inside (or, in the other mode,
// outside) an inclusive range. They differ only in the classes examined
// and in the byte tested.
#pragma once

#include "Packet.h"
#include "ZItem.h"

#include <atomic>

struct RangeRule {
	// Events whose (status & 0x70) is above this are not examined. Bit 7
	// of the status is not tested.
	uint8 classLimit;
	// The value byte (data2) is tested instead of data1.
	bool testsData2;
};

constexpr RangeRule kKeyRange = {0x10, false};  // note-off, note-on: the key
constexpr RangeRule kValueRange = {0x3F, true};  // notes, poly touch, controller: the value
constexpr RangeRule kIndexRange = {0x5F, false};  // every channel class but pitch bend: data1

// Written by the panel thread, read by port threads, each word whole.
struct RangeSettings {
	std::atomic<int32> low{0};
	std::atomic<int32> high{127};
	std::atomic<uint8> mark{1};
	std::atomic<int32> within{1};  // 0: mark what lies outside the range
};

// Marks the matching events of every 'MIDI' item; only an all-zero event
// ends a packet. The data byte is compared unsigned (0 to 255) with the
// limits as signed 32-bit numbers; a low limit above the high one makes
// the range empty.
inline void mark_range(const RangeRule& rule, const RangeSettings& settings, ZItem* items, int count)
{
	const int32 low = settings.low.load(std::memory_order_relaxed);
	const int32 high = settings.high.load(std::memory_order_relaxed);
	const uint8 mark = settings.mark.load(std::memory_order_relaxed);
	const bool within = settings.within.load(std::memory_order_relaxed) != 0;
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data, kPacketSlots, PacketEvents::kBlankEnds)) {
			if ((event.status & 0x70) > rule.classLimit)
				continue;
			const int32 value = rule.testsData2 ? event.data2 : event.data1;
			const bool inside = value >= low && value <= high;
			if (inside == within)
				event.marks |= mark;
		}
	}
}
