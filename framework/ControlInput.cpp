/*
 * Reads control values from 'CTRL' words or MIDI packets, and maps a control index to its saved
 * form and to the pop-up's nine items, where item 8 stands for kFollowMidi.
 */
#include "ControlInput.h"

#include "Packet.h"

#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>

#include <algorithm>

int32 control_candidate(const ZItem& item, int32 index)
{
	if (item.type == Z_CTRL) {
		uint32 word = uint32(zvalue(item));
		// Byte 0 must be kind 2 and byte 1 the index; e.g. word 0x00400302 has kind 2, index 3 and
		// value 0x40 = 64.
		if ((word & 0xFF) != 2 || int32((word >> 8) & 0xFF) != index)
			return -1;
		return std::min(int32(word >> 16), int32(127));
	}
	if (item.type != Z_MIDI || index != kFollowMidi || !item.data)
		return -1;
	int32 value = -1;
	for (const MIDISeq& event : PacketEvents(item.data)) {
		uint8 status = event.status;
		// 0x80 to 0xBF covers note off, note on, key pressure and control change; program change
		// and system bytes leave the value as it was.
		if (status >= 0x80 && status <= 0xBF)
			value = event.data2;
		else if (status >= 0xD0 && status <= 0xDF)
			value = event.data1;
		else if (status >= 0xE0 && status <= 0xEF)
			value = event.data2;
	}
	// A data byte with the high bit set is malformed; it counts as the top.
	return std::min(value, int32(127));
}

int32 saved_control_index(int32 index)
{
	return index + 1;
}

int32 restored_control_index(int32 saved)
{
	// Saved 1 to 8 give indexes 0 to 7 and 10000 gives kFollowMidi; 0, 9 and anything else give
	// -1.
	if ((saved >= 1 && saved <= 8) || saved == kFollowMidi + 1)
		return saved - 1;
	return -1;
}

BMenuBar* make_index_menu_bar(BRect frame, BPopUpMenu** popup)
{
	BMenuBar* bar = new BMenuBar(frame, "Index", B_FOLLOW_LEFT | B_FOLLOW_TOP);
	BPopUpMenu* menu = new BPopUpMenu("Index", true, true);
	for (int32 i = 0; i <= 8; i++) {
		// Items 0 to 7 read "1" to "8"; the third byte keeps "MV" terminated.
		char label[3] = {char('1' + i), 0, 0};
		if (i == 8) {
			label[0] = 'M';
			label[1] = 'V';
		}
		BMessage* message = new BMessage(kIndexMessage);
		message->AddInt32("index", i == 8 ? kFollowMidi : i);
		menu->AddItem(new BMenuItem(label, message));
	}
	menu->ItemAt(0)->SetMarked(true);
	bar->AddItem(menu);
	if (popup)
		*popup = menu;
	return bar;
}

void show_control_index(BPopUpMenu* popup, int32 index)
{
	if (!popup)
		return;
	// An index with no item (ItemAt null) marks nothing.
	if (BMenuItem* item = popup->ItemAt(index == kFollowMidi ? 8 : index))
		item->SetMarked(true);
}
