// The control input of the generators driven by a control value
// (Pressdrive, Wheeldrive): a 'CTRL' item of kind 2 with a chosen index,
// or, with kFollowMidi, the values of MIDI events. Also the index pop-up
// their panels share. A member supplies its index setting (saved with
// saved_control_index), what it makes of a value (drive_input's `take`)
// and its panel, which holds make_index_menu_bar's pop-up.
#pragma once

#include "ZItem.h"

#include <Rect.h>

class BMenuBar;
class BPopUpMenu;

// The control index that follows MIDI events instead of 'CTRL' items.
constexpr int32 kFollowMidi = 9999;
constexpr uint32 kIndexMessage = 'indx';

// The value 0 to 127 an item gives the control input, or -1 when it gives
// none. A matching 'CTRL' item gives its unsigned 16-bit value, 127 when
// that is larger. With kFollowMidi a 'MIDI' packet gives the value of its
// last event that carries one: the second data byte of note, key pressure,
// control change and pitch bend, the first of channel pressure.
int32 control_candidate(const ZItem& item, int32 index);

// The saved form of a control index (index + 1), and back: -1 when the
// saved value names no index.
int32 saved_control_index(int32 index);
int32 restored_control_index(int32 saved);

// A menu bar "Index" holding the radio pop-up "Index" with the items "1"
// to "8" and "MV" ('indx', int32 "index" 0 to 7 or kFollowMidi); "1" is
// marked.
BMenuBar* make_index_menu_bar(BRect frame, BPopUpMenu** popup);
// Marks the item of the index.
void show_control_index(BPopUpMenu* popup, int32 index);

// The "Drive" port of a generator on the traveller queue: the first value
// of the call that `take` accepts (take stores what it makes of the value
// and returns true) asks for one packet. The items pass on unchanged; a
// closed element leaves them be and returns -1.
template <class Element, class Take>
int drive_input(Element* element, const ZItem* items, int count, int32 index, Take&& take)
{
	if (element->Closed())
		return -1;
	for (int i = 0; items && i < count; i++) {
		int32 value = control_candidate(items[i], index);
		if (value >= 0 && take(value)) {
			element->traveller.Request();
			break;
		}
	}
	return 0;
}
