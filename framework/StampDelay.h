// The delays that move time stamps: an element holding one amount in
// milliseconds (0 to 1000) set with a slider, added by the module's own
// rule to the first 'MTIM' of every list that passes. The events still
// travel at once; a time sorter downstream turns the stamps into timing.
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
};

constexpr int32 kMaxDelay = 1000;

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin, const char* caption)
		: ZMPanel(origin, element, element->label, true)
	{
		fSlider = new BoundSlider(NextFrameBelow(200, 30), 0, kMaxDelay, &element->delay, caption, element);
		AddChild(fSlider);
	}

	// Sets the slider to the delay; the caller holds the window lock.
	void update() { fSlider->Reload(); }

private:
	BoundSlider* fSlider;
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

// The export bodies both delays share.
namespace stamp_delay {

inline ZMParam* open(const char* defaultLabel, PanelCascade& cascade, const char* caption)
{
	ZMParam* element = new ZMParam;
	element->label = defaultLabel;
	element->panel = new FiltWindow(element, cascade.Next(), caption);
	return element;
}

inline void close(ZMParam* element)
{
	if (element)
		close_element_panel(element);
}

inline void terminate(ZMParam* element)
{
	if (!element)
		return;
	if (element->panel)
		element->panel->Close();
	delete element;
}

inline void save(ZMParam* element, BMessage* state)
{
	if (!element || !state)
		return;
	if (element->panel)
		save_panel_frame(state, element->panel);
	state->AddInt32("delay", element->delay);
}

// A delay outside the slider's range is brought into it, so that the port
// and the panel agree whether or not there is a panel.
inline void restore(ZMParam* element, BMessage* state)
{
	if (!element || !state)
		return;
	if (element->panel)
		restore_panel_frame(state, element->panel);
	int32 delay;
	if (state->FindInt32("delay", &delay) == B_OK)
		element->delay = std::clamp(delay, int32(0), kMaxDelay);
	if (element->panel && element->panel->Lock()) {
		element->panel->update();
		element->panel->Unlock();
	}
}

}  // namespace stamp_delay
