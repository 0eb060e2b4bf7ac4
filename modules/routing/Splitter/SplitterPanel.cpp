// The splitter's panel: an 8-row grid choosing which marks split, dupe,
// stop or pass an event.

#include "Splitter.h"

FiltWindow::FiltWindow(BPoint origin, ZMParam* params) : ZMPanel(origin, params, params->label, true)
{
	Lock();
	const typename MarkGrid<uint8, ZMParam::kBits>::Column columns[4] = {
		{kColumnSplit, "Split:", &params->splits},
		{kColumnDupe, "Dupe:", &params->dupes},
		{kColumnStop, "Stop:", &params->stops},
		{kColumnPass, "Pass:", &params->passes},
	};
	fGrid.Build(this, columns, 3, Margin());
	// The boxes show the default sets from the start.
	fGrid.Update();
	Unlock();
}

void FiltWindow::MessageReceived(BMessage* message)
{
	if (message->what == kCheckBoxMessage)
		fGrid.Handle(message);
	else
		ZMPanel::MessageReceived(message);
}

void FiltWindow::update()
{
	if (!Lock())
		return;
	fGrid.Update();
	Unlock();
}
