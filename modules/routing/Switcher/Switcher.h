// The path switcher's element and panel, shared by the ports and the
// panel's file.
#pragma once

#include <MarkGrid.h>
#include <PanelLink.h>
#include <Router.h>
#include <ZItem.h>

#include <PopUpMenu.h>

class FiltWindow;

enum : int32 {
	kPass = 0,
	kDivert = 1,
	kDupe = 2,
	kStop = 3,
	kStateCount = 4,
};

// The sets are of control bits: control bit b selects a state when bit b
// is in that state's set. The sets, like the state, are single words
// shared without a lock by the control port, the panel and the through
// port.
struct ZMParam : Router<uint16, FiltWindow> {
	ZMParam();
	~ZMParam();

	std::atomic<int32> state{kPass};
	// The copy waiting for "Diverted", and the array the host last handed
	// back, kept so the next copy can reuse it and its buffers. Touched
	// only inside the hand-over.
	ZItem* pending = nullptr;
	ZItem* recycled = nullptr;
	int32 pendingCount = 0;
	int32 recycledCount = 0;
	// Reaches the panel from port threads: locking through it fails once
	// CloseElem has quit the window, instead of touching a deleted one.
	PanelLink link;

	void shown();
	void save(BMessage* state);
	void restore(const BMessage* state);
};

// Brings the panel's boxes and state menu up to date, when it has been shown.
void update(ZMParam* params);

// The panel: the state menu above a 16-row grid choosing which control
// bits select Pass, Divert, Dupe and Stop.
class FiltWindow : public ZMPanel {
public:
	FiltWindow(BPoint origin, ZMParam* params);
	void MessageReceived(BMessage* message) override;
	// Brings the boxes and the menu up to date; the caller holds the lock.
	void Refresh();

private:
	ZMParam* fParams;
	BPopUpMenu* fStateMenu;
	MarkGrid<uint16, ZMParam::kBits> fGrid;
};
