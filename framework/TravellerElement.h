// The panel-driven generators on the traveller queue (Drawbars, Paramdial,
// Pressdrive, Wheeldrive, Panicpad, Warpwheel, Program): an element whose
// panel and control input ask the traveller for packets that the source
// port builds from the element's settings.
//
// A member's element derives from TravellerElement (or HeldTraveller,
// where a restored state sends nothing until the load is complete and
// showing the panel sends nothing), naming its panel; it supplies its
// settings (the save and restore hooks of PanelElement.h), its panel and
// the packet its source port builds (traveller.Serve).
#pragma once

#include "PanelElement.h"
#include "Traveller.h"

#include <atomic>

template <class Panel>
struct TravellerElement {
	explicit TravellerElement(const char* defaultLabel) : label(defaultLabel) {}

	std::atomic<bool> closed{false};
	const char* label;
	Traveller traveller;
	Panel* panel = nullptr;

	// CloseElem: the source port, waiting or not, returns -1.
	void after_close() { traveller.Close(); }
	// A closed element takes no more control input.
	bool Closed() const { return closed.load(std::memory_order_acquire) || traveller.IsClosed(); }
};

template <class Panel>
struct HeldTraveller : TravellerElement<Panel> {
	using TravellerElement<Panel>::TravellerElement;

	void before_show() { this->traveller.BeginShow(); }
	void after_show() { this->traveller.EndShow(); }
	// Nothing restored is sent before the load is complete.
	void before_restore() { this->traveller.HoldForLoad(); }
	void load_complete() { this->traveller.LoadDone(); }
};
