// How port threads (and other threads than the panel's own) reach an
// element's panel. They never use the panel pointer, which CloseElem
// clears and whose window it quits at any moment: they go through a
// messenger, which fails harmlessly once the window is gone.
//
// Attach in OpenElem (before any port can run), Shown in Panel, Detach in
// CloseElem before the window is quit. Posts and locked updates happen only
// between Shown and Detach: before the first Panel call the panel's message
// loop is not running.
#pragma once

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include <atomic>

class PanelLink {
public:
	void Attach(BLooper* panel)
	{
		fMessenger = BMessenger(nullptr, panel);
		fLooper = panel;
	}
	void Shown() { fShown.store(true, std::memory_order_release); }
	void Detach() { fShown.store(false, std::memory_order_release); }
	bool IsShown() const { return fShown.load(std::memory_order_acquire); }

	// Posts a copy of the message to the panel; false when the panel was
	// never shown or is gone.
	bool Post(BMessage* message) const
	{
		return IsShown() && fMessenger.SendMessage(message) == B_OK;
	}
	bool Post(uint32 what) const
	{
		BMessage message(what);
		return Post(&message);
	}

	// Runs update(panel) with the panel window locked, when it has been
	// shown and still exists; false otherwise. Panel is the window class.
	template <class Panel, class Update>
	bool WithLocked(Update&& update) const
	{
		if (!IsShown() || !fMessenger.LockTarget())
			return false;
		// Locked through its token, the window is the one attached, and it
		// is not deleted before it is unlocked again. (Asking the messenger
		// for its target now could fail once the window has unregistered,
		// and leave it locked.)
		bool done = false;
		if (Panel* panel = dynamic_cast<Panel*>(fLooper)) {
			update(panel);
			done = true;
		}
		fLooper->Unlock();
		return done;
	}

private:
	BMessenger fMessenger;
	BLooper* fLooper = nullptr;
	std::atomic<bool> fShown{false};
};
