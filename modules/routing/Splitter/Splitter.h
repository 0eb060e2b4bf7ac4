// The event splitter's element and panel, shared by the ports and the
// panel's file.
#pragma once

#include <MarkGrid.h>
#include <Router.h>
#include <ZItem.h>

class FiltWindow;

// The sets are of marks: an event goes by the first set sharing a bit
// with its marks.
struct ZMParam : Router<uint8, FiltWindow> {
	ZMParam();
	~ZMParam();

	// The packet being filled for "Diverted"; it and the delivery's time
	// and track are touched only inside the hand-over.
	uint8* diverted = nullptr;
	int32 divertedSize = kPacketBytes;
	int32 time = 0;
	int32 track = -1;

	void shown();
};

// The panel: an 8-row grid choosing which marks split, dupe, stop or pass
// an event.
class FiltWindow : public ZMPanel {
public:
	FiltWindow(BPoint origin, ZMParam* params);
	void MessageReceived(BMessage* message) override;
	// Brings the boxes up to date.
	void update();

private:
	MarkGrid<uint8, ZMParam::kBits> fGrid;
};
