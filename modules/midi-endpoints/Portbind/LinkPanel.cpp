/*
 * Builds and drives the endpoint link's panel. Each TMenu lists the roster's producers or
 * consumers, leaves out the element's own endpoint, and gives every item a choose message that
 * carries the endpoint's id. LinkPanel lays out the two labelled menu bars. On a choice it looks
 * the id up in the roster again and hands the endpoint it finds to the element, or rebuilds the
 * menu when that endpoint is gone. The free functions are the element's way into the panel: they
 * create it at the next cascade origin, mark a restored name, and post a roster refresh.
 */
#include "LinkPanel.h"

#include <Placement.h>

#include <MenuBar.h>
#include <MenuItem.h>
#include <StringView.h>

namespace {

// Each panel created takes the next origin from this one shared cascade.
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(280, 20, 380, 120));

constexpr const char* kNoConnection = "<NO CONN>";
constexpr const char* kSelect = "<Select>";

}  // namespace

extern const char* defaultlabel;

TMenu::TMenu(bool producers, ZMParam* element)
	: BPopUpMenu(kSelect, true, true), fProducers(producers), fElement(element)
{
}

void TMenu::AttachedToWindow()
{
	BPopUpMenu::AttachedToWindow();
	// The menu is rebuilt each time it is attached, so a shown menu lists the roster as it is at
	// that moment.
	Refresh();
}

void TMenu::Refresh()
{
	// Every old item is deleted first, so repeated refreshes never pile up duplicate entries.
	RemoveItems(0, CountItems(), true);
	uint32 what = fProducers ? kChooseProducer : kChooseConsumer;
	std::string current = fProducers ? fElement->sourceName() : fElement->destName();
	int32 id = 0;
	// Each endpoint handed out here carries a reference, and the loop releases it on every pass,
	// including for endpoints it skips.
	while (BMidiEndpoint* endpoint = fProducers ? static_cast<BMidiEndpoint*>(BMidiRoster::NextProducer(&id))
												: static_cast<BMidiEndpoint*>(BMidiRoster::NextConsumer(&id))) {
		// The element's own consumer and producer are left out, so the user cannot link the
		// element to itself.
		bool own = fProducers ? endpoint == fElement->producer : endpoint == fElement->consumer;
		if (endpoint->IsValid() && !own) {
			BMessage* message = new BMessage(what);
			// The item names the endpoint by id: the roster may withdraw it
			// before the user chooses, and it is then looked up afresh.
			message->AddPointer("endpoint", endpoint);
			message->AddInt32("id", endpoint->ID());
			message->AddString("name", endpoint->Name());
			BMenuItem* item = new BMenuItem(endpoint->Name(), message);
			AddItem(item);
			// The connected or awaited name is marked. An empty name marks nothing.
			if (!current.empty() && current == endpoint->Name())
				item->SetMarked(true);
		}
		endpoint->Release();
	}
	// The "<NO CONN>" item always comes last and carries id 0, which MessageReceived treats as a
	// disconnect.
	BMessage* none = new BMessage(what);
	none->AddPointer("endpoint", nullptr);
	none->AddInt32("id", 0);
	AddItem(new BMenuItem(kNoConnection, none));
}

LinkPanel::LinkPanel(BPoint origin, ZMParam* element)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	Lock();
	AddChild(new BStringView(NextFrameBelow(60, 12), "source label", "Source:"));
	producers = new TMenu(true, element);
	BMenuBar* sourceBar = new BMenuBar(NextFrameBelow(60, 12), "source", B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_ITEMS_IN_ROW, false);
	sourceBar->AddItem(producers);
	AddChild(sourceBar);
	BRect below = NextFrameBelow(60, 12);
	below.OffsetBy(0, 10);
	AddChild(new BStringView(below, "dest label", "Dest:"));
	consumers = new TMenu(false, element);
	BMenuBar* destBar = new BMenuBar(NextFrameBelow(60, 12), "dest", B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_ITEMS_IN_ROW, false);
	destBar->AddItem(consumers);
	AddChild(destBar);
	// The menus list the roster as it is now.
	producers->Refresh();
	consumers->Refresh();
	// The height is capped at what the stacked controls fill when the panel is built.
	SetSizeLimits(80, 1200, 50, Bounds().Height());
	Unlock();
}

void LinkPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kChooseProducer: {
			int32 id = message->GetInt32("id", 0);
			// Id 0 comes only from "<NO CONN>". Passing null also clears the remembered name, so
			// no reconnect follows.
			if (id == 0) {
				fElement->chooseSource(nullptr);
			} else if (BMidiProducer* producer = BMidiRoster::FindProducer(id)) {
				fElement->chooseSource(producer);
				// chooseSource takes its own reference through connectIn, so the reference from
				// FindProducer is dropped here.
				producer->Release();
			} else {
				// The endpoint left the roster after the menu was built. The menu is rebuilt and
				// the connection stays as it was.
				producers->Refresh();
			}
			break;
		}
		case kChooseConsumer: {
			int32 id = message->GetInt32("id", 0);
			if (id == 0) {
				fElement->chooseDest(nullptr);
			} else if (BMidiConsumer* consumer = BMidiRoster::FindConsumer(id)) {
				fElement->chooseDest(consumer);
				consumer->Release();
			} else {
				consumers->Refresh();
			}
			break;
		}
		case kRosterChanged:
			producers->Refresh();
			consumers->Refresh();
			break;
		default:
			ZMPanel::MessageReceived(message);
	}
}

void create_panel(ZMParam* element)
{
	element->panel = new LinkPanel(cascade.Next(), element);
	// Attaching the panel lets link.Post and WithLocked reach it.
	element->link.Attach(element->panel);
}

void set_menu_label(ZMParam* element, bool producers, const char* name)
{
	std::string text = name;
	element->link.WithLocked<LinkPanel>([&](LinkPanel* panel) {
		TMenu* menu = producers ? panel->producers : panel->consumers;
		if (BMenuItem* item = menu->FindItem(text.c_str()))
			item->SetMarked(true);
		else if (menu->Superitem())
			menu->Superitem()->SetLabel(text.c_str());
	});
	// Before the panel was first shown there is no thread to race with.
	if (!element->link.IsShown() && element->panel && element->panel->Lock()) {
		TMenu* menu = producers ? element->panel->producers : element->panel->consumers;
		if (BMenuItem* item = menu->FindItem(text.c_str()))
			item->SetMarked(true);
		else if (menu->Superitem())
			menu->Superitem()->SetLabel(text.c_str());
		element->panel->Unlock();
	}
}

void refresh_menus(ZMParam* element)
{
	// The rebuild happens in LinkPanel::MessageReceived, not in the caller's thread.
	element->link.Post(kRosterChanged);
}
