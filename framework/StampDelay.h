// The delays that move time stamps (Holdback, Jitterlag): an element
// holding one amount in milliseconds (0 to 1000) set with a slider, added
// by the module's own rule to the first 'MTIM' of every list that passes.
// The events still travel at once; a time sorter downstream turns the
// stamps into timing. A member supplies its label, cascade and slider
// caption (stamp_delay::open), ZM_Init and its port;
// VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam) gives the other exports.
// Only modules with a panel include this header.
#pragma once

#include "BoundSlider.h"
#include "PanelElement.h"
#include "Placement.h"
#include "ZItem.h"

#include <ZMPanel.h>

#include <algorithm>
#include <atomic>

class FiltWindow;

class ZMParam {
public:
	// The delay, or the largest random delay, in milliseconds; read by the
	// port on every call, written whole by the slider and SetState.
	std::atomic<int32> delay{0};
	const char* label;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;

	void save(BMessage* state) { save_value(state, "delay", delay); }
	// A delay outside the slider's range is brought into it, so that the
	// port and the panel agree whether or not there is a panel.
	void restore(const BMessage* state);
};

constexpr int32 kMaxDelay = 1000;

class FiltWindow : public SliderPanel<ZMPanel> {
public:
	FiltWindow(ZMParam* element, BPoint origin, const char* caption)
		: SliderPanel(origin, element, element->label, true)
	{
		AddSlider(new BoundSlider(NextFrameBelow(200, 30), 0, kMaxDelay, &element->delay, caption, element));
	}
};

// The first 'MTIM' of the list, or null.
inline ZItem* first_time(ZItem* items, int count)
{
	for (int i = 0; i < count; i++)
		if (items[i].type == Z_MTIM)
			return &items[i];
	return nullptr;
}

// Adds to a time stamp, wrapping at 32 bits as the millisecond clock does.
inline void add_to_stamp(ZItem& stamp, int32 milliseconds)
{
	set_zvalue(stamp, int32(uint32(zvalue(stamp)) + uint32(milliseconds)));
}

inline void ZMParam::restore(const BMessage* state)
{
	int32 value;
	if (state->FindInt32("delay", &value) == B_OK)
		delay.store(std::clamp(value, int32(0), kMaxDelay), std::memory_order_relaxed);
}

namespace stamp_delay {

inline ZMParam* open(const char* defaultLabel, PanelCascade& cascade, const char* caption)
{
	ZMParam* element = new ZMParam;
	element->label = defaultLabel;
	element->panel = new FiltWindow(element, cascade.Next(), caption);
	return element;
}

}  // namespace stamp_delay
