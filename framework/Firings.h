// A count of pending firings between an element's in-line ports (or panel)
// and its own source port: each Fire() lets exactly one pull of the source
// through, so firings that come faster than the source is pulled are
// counted, not merged. The semaphore is "orig avail", initially 0.
//
// Unlike HandOver there is no slot to fill: what the source sends is read
// from the element when the pull goes through.
//
// The switch sources (Firegate, Stepper) build on it: their element
// derives from SwitchSource, naming its panel, and supplies its in-line
// ports, which fire, and its panel, which may fire too; its "Switch Out"
// source sends one 'SWCH' item a firing (send_value_item).
#pragma once

#include "PanelLink.h"
#include "ZItem.h"

#include <OS.h>

#include <atomic>

class Firings {
public:
	Firings() : fAvail(create_sem(0, "orig avail")) {}
	~Firings() { Close(); }

	// One more pending firing.
	void Fire() { release_sem(fAvail); }
	// Source side: waits for a pending firing; false once closed.
	bool Await() { return acquire_sem(fAvail) == B_OK; }
	// Deletes the semaphore: a waiting pull and every later one fail.
	// Ids are never reused, so a second call only fails.
	void Close() { delete_sem(fAvail); }

private:
	Firings(const Firings&) = delete;
	Firings& operator=(const Firings&) = delete;

	sem_id fAvail;
};

// The output of a source that sends one value item: on the first pull (no
// array yet) an array of six empty items; item 0 gets the type and the
// value on every pull, so a filter downstream that retyped it cannot
// change what is sent next.
inline void send_value_item(ZItem*& items, int& count, uint32 type, int32 value)
{
	if (!items || count <= 0) {
		items = new ZItem[6];
		count = 6;
	}
	ZItem& item = items[0];
	if (item.size != 0)
		clear_item(item);
	item.type = type;
	set_zvalue(item, value);
}

template <class Panel>
struct SwitchSource {
	explicit SwitchSource(const char* defaultLabel) : label(defaultLabel) {}

	std::atomic<bool> closed{false};
	const char* label;
	Firings firings;
	Panel* panel = nullptr;
	// Port threads reach the panel only through this.
	PanelLink link;

	// CloseElem: a pull waiting for a firing fails.
	void after_close() { firings.Close(); }
};
