// The endpoint link's panel: a pop-up menu of the roster's producers
// ("Source:") and one of its consumers ("Dest:"), each ending with
// "<NO CONN>".
#pragma once

#include "Portbind.h"

#include <PopUpMenu.h>
#include <ZMPanel.h>

constexpr uint32 kChooseProducer = 'Prod';
constexpr uint32 kChooseConsumer = 'Cons';
// Posted to the panel when the roster changed.
constexpr uint32 kRosterChanged = 'rost';

class TMenu : public BPopUpMenu {
public:
	TMenu(bool producers, ZMParam* element);
	void AttachedToWindow() override;
	// Lists the roster's endpoints of the menu's kind afresh, keeping the
	// item of the connected endpoint marked.
	void Refresh();

private:
	bool fProducers;
	ZMParam* fElement;
};

class LinkPanel : public ZMPanel {
public:
	LinkPanel(BPoint origin, ZMParam* element);
	void MessageReceived(BMessage* message) override;
	void update() {}

	TMenu* producers;
	TMenu* consumers;

private:
	ZMParam* fElement;
};
