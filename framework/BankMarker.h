// The markers whose one setting is a bank of check boxes, a bit each, saved
// as bool values under one key, with the mark menu above them where the
// module sets a mark (Kindtag, Scaletag, Tagwipe). A member supplies a
// BankMarkerLayout (its strings, labels and layout) and its port, which
// reads `set` and `mark`; VANTREL_FILTER_MODULE(BankMarker, ...,
// open_bank_marker(layout, cascade)) gives the rest.
// Only modules with a panel include this header.
#pragma once

#include "CheckBank.h"
#include "Marker.h"
#include "PanelElement.h"
#include "Placement.h"

#include <MenuBar.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMPanel.h>

#include <atomic>

struct BankMarkerLayout {
	const char* defaultLabel;
	bool markMenu;  // a mark menu bar above the boxes, and "mark" saved
	struct {
		const char* text;  // above the boxes, or null
		float width;
	} heading;
	struct {
		const char* name;  // the boxes' control name
		const char* const* labels;  // one per box, in bit order
		int count;
		float width;
	} boxes;
	struct {
		const char* key;  // the bool values saved
		uint32 initial;  // the set of a new element
	} set;
	struct {
		float minWidth;
		float maxWidth;
		float minHeight;  // the largest height is what the boxes need
	} sizeLimits;
};

class BankMarkerPanel;

class BankMarker {
public:
	explicit BankMarker(const BankMarkerLayout& layout) : layout(layout), set(layout.set.initial), label(layout.defaultLabel) {}

	const BankMarkerLayout& layout;
	// Bit k set: box k is checked. The panel thread writes it whole while
	// port threads read it.
	std::atomic<uint32> set;
	std::atomic<uint8> mark{1};
	const char* label;
	std::atomic<bool> closed{false};
	BankMarkerPanel* panel = nullptr;

	void save(BMessage* state)
	{
		if (layout.markMenu)
			save_mark(state, mark);
		save_bool_bits(state, layout.set.key, set, layout.boxes.count);
	}

	void restore(const BMessage* state)
	{
		if (layout.markMenu)
			read_mark(state, mark);
		read_bool_bits(state, layout.set.key, set, layout.boxes.count);
	}
};

class BankMarkerPanel : public ZMPanel {
public:
	BankMarkerPanel(BankMarker* element, BPoint origin)
		: ZMPanel(origin, element, element->layout.defaultLabel, true), fElement(element),
		  fBank('KEYN', &element->set, element->layout.boxes.count)
	{
		const BankMarkerLayout& layout = element->layout;
		if (layout.markMenu)
			AddChild(make_mark_menu_bar(BRect(0, 0, Bounds().Width(), 18), &fMenu));
		if (layout.heading.text) {
			BStringView* heading = new BStringView(NextBelowAtLeft(layout.heading.width, 12), "heading",
				layout.heading.text);
			SetViewBoundsFromString(heading, layout.heading.text, 1, 1);
			AddChild(heading);
		}
		fBank.BuildColumn(this, layout.boxes.name, layout.boxes.labels, layout.boxes.width);
		SetSizeLimits(layout.sizeLimits.minWidth, layout.sizeLimits.maxWidth, layout.sizeLimits.minHeight,
			Bounds().Height());
	}

	void MessageReceived(BMessage* message) override
	{
		if (!(fElement->layout.markMenu && take_mark(message, fElement->mark)) && !fBank.Handle(message))
			ZMPanel::MessageReceived(message);
	}

	void update()
	{
		Lock();
		show_mark(fMenu, fElement->mark.load(std::memory_order_relaxed));
		fBank.Update();
		Unlock();
	}

private:
	BankMarker* fElement;
	BPopUpMenu* fMenu = nullptr;
	CheckBank<uint32> fBank;
};

inline BankMarker* open_bank_marker(const BankMarkerLayout& layout, PanelCascade& cascade)
{
	BankMarker* element = new BankMarker(layout);
	element->panel = new BankMarkerPanel(element, cascade.Next());
	return element;
}
