// The note-state filters (Polyphony, Unstutter): port threads rewrite
// packets under the element's lock, keeping note state that RESET on the
// panel empties, and a flag that the panel shows as its background's
// colour (grey while it is off).
//
// A member's element derives from NoteState and supplies reset() (under
// the lock: its note state emptied, the flag cleared); its panel derives
// from NoteStatePanel, adds its own controls and the RESET button, and
// names the colour.
// Only modules with a panel include this header.
#pragma once

#include "PanelFlag.h"
#include "PanelLink.h"

#include <ZMButton.h>
#include <ZMPanel.h>

#include <mutex>

struct NoteState {
	PanelLink link;
	// Held by a port call while it rewrites a packet and by the panel's
	// reset: it keeps two cords feeding the element, and the reset, from
	// interleaving on the note state.
	std::mutex lock;
	PanelFlag flag;

	void shown() { flag.Sync(link); }
};

template <class Element>
class NoteStatePanel : public ZMPanel {
public:
	static constexpr uint32 kReset = 'rset';

	NoteStatePanel(Element* element, BPoint origin, const char* title, rgb_color on)
		: ZMPanel(origin, element, title, true), fElement(element), fOn(on)
	{
		Show(false);
	}

	void AddResetButton(BRect frame, float labelX, float labelY)
	{
		AddChild(new ZMButton(frame, "OK button", "RESET", new BMessage(kReset), labelX, labelY));
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
			case kReset:
				fElement->reset();
				Show(false);
				break;
			case PanelFlag::kMessage:
				Show(fElement->flag.Shown(message));
				break;
			default:
				break;
		}
	}

protected:
	Element* fElement;

private:
	void Show(bool on)
	{
		static constexpr rgb_color kGrey = {127, 127, 127, 255};
		Background()->SetViewColor(on ? fOn : kGrey);
		Background()->Invalidate();
	}

	rgb_color fOn;
};
