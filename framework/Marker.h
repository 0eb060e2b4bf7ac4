// What the marker modules share: the mark pop-up of their panels, showing
// the mark, and saving and reading the mark and bit sets in state messages.
#pragma once

#include <Message.h>
#include <Rect.h>

#include "ZItem.h"

#include <atomic>

class BMenuBar;
class BPopUpMenu;

// The panel message of the mark menu's items; the int8 "mark" is the bit.
constexpr uint32 kMarkMessage = 'MARK';

// A menu bar holding the mark pop-up: radio mode, label from the marked
// item, titled "Mark 1" until an item is marked, items Mark 1 to Mark 8
// each sending 'MARK' with int8 "mark" = its bit.
BMenuBar* make_mark_menu_bar(BRect frame, BPopUpMenu** popup);
// Marks the item of the lowest set bit of the mark (nothing when none is
// set). The caller holds the panel's lock.
void show_mark(BPopUpMenu* popup, uint8 mark);
// The mark chosen in a 'MARK' message (its bit value; 0 when missing).
uint8 chosen_mark(const BMessage* message);

// "mark" is saved as int32, the bit value zero-extended.
void save_mark(BMessage* state, uint8 mark);
// Reads "mark" into the low eight bits; false (and the mark unchanged)
// when the message has none.
bool read_mark(const BMessage* state, uint8* mark);

// Saves bits 0 to count - 1 as `count` bool values.
void save_bool_bits(BMessage* state, const char* name, uint32 bits, int count);
// Reads the bool values index 0, 1, ... while present (at most count):
// true sets bit i, false clears it; bits past the last value are kept.
void read_bool_bits(const BMessage* state, const char* name, uint32* bits, int count);

// The same for a setting that port threads read while the panel thread or
// SetState writes it whole.
inline void save_mark(BMessage* state, const std::atomic<uint8>& mark)
{
	save_mark(state, mark.load(std::memory_order_relaxed));
}
inline void read_mark(const BMessage* state, std::atomic<uint8>& mark)
{
	uint8 value = mark.load(std::memory_order_relaxed);
	if (read_mark(state, &value))
		mark.store(value, std::memory_order_relaxed);
}
template <typename Bits>
void save_bool_bits(BMessage* state, const char* name, const std::atomic<Bits>& bits, int count)
{
	save_bool_bits(state, name, uint32(bits.load(std::memory_order_relaxed)), count);
}
// Each bit is set or cleared on its own, so that a box the panel thread
// toggles meanwhile is not undone.
template <typename Bits>
void read_bool_bits(const BMessage* state, const char* name, std::atomic<Bits>& bits, int count)
{
	bool on;
	for (int i = 0; i < count && state->FindBool(name, i, &on) == B_OK; i++) {
		const Bits mask = Bits(1u << i);
		if (on)
			bits.fetch_or(mask);
		else
			bits.fetch_and(Bits(~mask));
	}
}
// A 'MARK' message from the mark menu stores the chosen mark; false for
// any other message.
inline bool take_mark(const BMessage* message, std::atomic<uint8>& mark)
{
	if (message->what != kMarkMessage)
		return false;
	mark.store(chosen_mark(message), std::memory_order_relaxed);
	return true;
}
