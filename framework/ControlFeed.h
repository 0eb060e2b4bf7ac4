// The feeders that turn MIDI events into 'CTRL' items (Paramfeed,
// Slotfeed): a "Trigger" input through which the stream passes unchanged,
// and a "Control Out" source sending one 'CTRL' item each time a delivery
// held a qualifying event. A member supplies its rule (what qualifies, and
// which byte becomes the value) and its strings, and is then written
// whole by VANTREL_CONTROL_FEED_MODULE.
#pragma once

#include "Firings.h"
#include "Packet.h"
#include "ZModule.h"

#include <atomic>

struct switcher_Params {
	std::atomic<bool> closed{false};
	const char* label;
	// The 'CTRL' word of the latest qualifying event; 0 when the latest
	// delivery held none. One aligned word shared without a lock.
	std::atomic<int32> control{0};
	Firings firings;

	explicit switcher_Params(const char* defaultLabel) : label(defaultLabel) {}
};

// A 'CTRL' word: kind in byte 0, index in byte 1, value in bytes 2 to 3.
constexpr int32 control_word(uint8 kind, uint8 index, uint16 value)
{
	return int32(uint32(kind) | uint32(index) << 8 | uint32(value) << 16);
}

// "Trigger": the word of the delivery's last qualifying event (Rule maps an
// event to its word, or 0 when it does not qualify) becomes the control
// word; a non-zero word fires the source once.
template <typename Rule>
int feed_trigger(switcher_Params* params, ZItem* items, int count, Rule rule)
{
	if (params->closed)
		return -1;
	int32 word = 0;
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		if (item.type != Z_MIDI || !item.data)
			continue;
		// An owned packet is read no further than its buffer.
		int slots = item.size > 0 ? item.size / 4 : kPacketSlots;
		if (slots > kPacketSlots)
			slots = kPacketSlots;
		for (const MIDISeq& event : PacketEvents(item.data, slots, PacketEvents::kBlankEnds)) {
			int32 w = rule(event);
			if (w != 0)
				word = w;
		}
	}
	params->control = word;
	if (word != 0)
		params->firings.Fire();
	return 0;
}

// "Control Out": one 'CTRL' item per firing, carrying the control word as
// it is when the pull goes through.
inline int feed_output(switcher_Params* params, ZItem*& items, int& count)
{
	if (params->closed || !params->firings.Await())
		return -1;
	send_value_item(items, count, Z_CTRL, params->control);
	return 0;
}

// The module's exports: the registration `description` with the two ports
// and the help file `help`; elements labelled `defaultLabel`; `rule` maps
// an event to its control word, or 0.
#define VANTREL_CONTROL_FEED_MODULE(description, help, defaultLabel, rule)   \
	namespace {                                                              \
	ZMessage feed_registration(description);                                 \
	}                                                                        \
	ZPORT ProcessOut(void* elem, ZItem*& items, int& count)                  \
	{                                                                        \
		return feed_output(static_cast<switcher_Params*>(elem), items, count); \
	}                                                                        \
	ZPORT ProcessOrig(void* elem, ZItem*& items, int& count)                 \
	{                                                                        \
		return feed_trigger(static_cast<switcher_Params*>(elem), items, count, rule); \
	}                                                                        \
	ZEXPORT BMessage* ZM_Init()                                              \
	{                                                                        \
		add_port(&feed_registration, Z_DSRC, "Control Out", ProcessOut);     \
		add_port(&feed_registration, Z_FLT1, "Trigger", ProcessOrig);        \
		add_help(&feed_registration, help);                                  \
		return &feed_registration;                                           \
	}                                                                        \
	ZEXPORT void* OpenElem() { return new switcher_Params(defaultLabel); }   \
	ZEXPORT void CloseElem(void* elem)                                       \
	{                                                                        \
		if (switcher_Params* params = static_cast<switcher_Params*>(elem)) { \
			params->closed = true;                                           \
			params->firings.Close();                                         \
		}                                                                    \
	}                                                                        \
	ZEXPORT void TerminateElem(void* elem) { delete static_cast<switcher_Params*>(elem); } \
	ZEXPORT void ShutDown() {}
