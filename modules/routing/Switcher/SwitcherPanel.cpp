// The switcher's panel: the state menu above a 16-row grid choosing which
// control bits select Pass, Divert, Dupe and Stop.

#include "Switcher.h"

#include <MenuBar.h>
#include <MenuItem.h>

namespace {

// The command code of the state menu's items.
constexpr uint32 kStateMessage = 'STAT';
const char* const kStateLabels[kStateCount] = {"Pass", "Divert", "Dupe", "Stop"};

}  // namespace

FiltWindow::FiltWindow(BPoint origin, ZMParam* params)
	: ZMPanel(origin, params, params->label, true), fParams(params)
{
	Lock();
	BMenuBar* bar = new BMenuBar(BRect(0, 0, 5 * 24 + 2 * Margin(), 18), "menubar");
	// The menu works in radio mode and shows the marked item's label.
	fStateMenu = new BPopUpMenu("", true, true);
	for (int32 k = 0; k < kStateCount; k++) {
		BMessage* message = new BMessage(kStateMessage);
		message->AddInt8("state", int8(k));
		fStateMenu->AddItem(new BMenuItem(kStateLabels[k], message));
	}
	// Pass is marked to match the element's initial state; Refresh re-marks the menu whenever the
	// state changes.
	fStateMenu->ItemAt(kPass)->SetMarked(true);
	bar->AddItem(fStateMenu);
	AddChild(bar);
	// The grid columns point at the element's four masks, so box clicks change those masks
	// directly.
	const typename MarkGrid<uint16, ZMParam::kBits>::Column columns[4] = {
		{kColumnPass, "Pass:", &params->passes},
		{kColumnSplit, "Divert:", &params->splits},
		{kColumnDupe, "Dupe:", &params->dupes},
		{kColumnStop, "Stop:", &params->stops},
	};
	fGrid.Build(this, columns, 3, bar->Frame().bottom + Spacing());
	Unlock();
}

void FiltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kStateMessage: {
			int8 state;
			// The range check keeps an out-of-range message value from ever becoming the state.
			if (message->FindInt8("state", &state) == B_OK && state >= 0 && state < kStateCount)
				fParams->state = state;
			break;
		}
		case kCheckBoxMessage:
			fGrid.Handle(message);
			break;
		default:
			ZMPanel::MessageReceived(message);
	}
}

void FiltWindow::Refresh()
{
	fGrid.Update();
	int32 state = fParams->state;
	// ItemAt gives null for an index outside the menu, and then no item is marked.
	if (BMenuItem* item = fStateMenu->ItemAt(state))
		item->SetMarked(true);
}

void update(ZMParam* params)
{
	// Called from the control port's thread too.
	params->link.WithLocked<FiltWindow>([](FiltWindow* panel) { panel->Refresh(); });
}
