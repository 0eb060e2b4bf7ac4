/*
 * Advances the two panel cascades, and copies a panel's frame into and out of a state message
 * under the window's lock.
 */
#include "Placement.h"

#include <Screen.h>

PanelCascade::PanelCascade(BRect start, BPoint step, BPoint restart, bool leftLimit)
	: fFrame(start), fStep(step), fRestart(restart), fLeftLimit(leftLimit)
{
}

PanelCascade PanelCascade::StepDownLeft(BRect start, BPoint restart)
{
	// A start frame 50 high gives the step (-20, 50), so origins (100, 10), (80, 60) and so on;
	// the left-edge limit is off.
	return PanelCascade(start, BPoint(-20, start.Height()), restart);
}

BPoint PanelCascade::Next()
{
	// The origin is read before the move, so the first call returns the start corner.
	BPoint origin = fFrame.LeftTop();
	fFrame.OffsetBy(fStep);
	// With a height of 50, a frame whose bottom is 380 moves to 430, which passes 400, so it
	// restarts; OffsetTo keeps its size.
	if (fFrame.bottom > kBottomLimit || (fLeftLimit && fFrame.left < 0))
		fFrame.OffsetTo(fRestart);
	return origin;
}

#include <Message.h>
#include <Window.h>

void save_panel_frame(BMessage* state, BWindow* panel)
{
	if (!state || !panel || !panel->Lock())
		return;
	BRect frame = panel->Frame();
	panel->Unlock();
	state->AddRect("window", frame);
}

bool restore_panel_frame(const BMessage* state, BWindow* panel)
{
	BRect frame;
	if (!state || !panel || state->FindRect("window", &frame) != B_OK)
		return false;
	if (!panel->Lock())
		return false;
	panel->MoveTo(frame.LeftTop());
	panel->ResizeTo(frame.Width(), frame.Height());
	panel->Unlock();
	return true;
}

void ScreenCascade::Advance(BRect placed)
{
	// The test is on the frame just placed, so the origin it produces is not checked against the
	// screen.
	if (placed.bottom < BScreen().Frame().bottom - 50 && placed.left > 20)
		fNext += BPoint(-20, 50);
	else
		fNext = fStart;
}
