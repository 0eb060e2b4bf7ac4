// A yes/no state that port threads keep and the element's panel shows (a
// colour, say). Ports post it to the panel as a 'drty' message with bool
// "dirty" only when it changes, and only once the panel has been shown;
// the Panel export posts the current state when it shows the panel, so
// that nothing found before is missed.
#pragma once

#include "PanelLink.h"

#include <atomic>

class PanelFlag {
public:
	static constexpr uint32 kMessage = 'drty';

	// Port side: records the state and posts it when it changed.
	void Set(bool on, const PanelLink& link)
	{
		if (fOn.exchange(on, std::memory_order_relaxed) != on && link.IsShown())
			Post(on, link);
	}
	// The panel has just been shown: posts the current state.
	void Sync(const PanelLink& link) const { Post(Get(), link); }
	bool Get() const { return fOn.load(std::memory_order_relaxed); }
	// Clears the state without posting (the caller shows it itself).
	void Clear() { fOn.store(false, std::memory_order_relaxed); }

	// Panel side, for a 'drty' message: what to show. A port may have
	// posted "true" just before the state was cleared; the state wins.
	bool Shown(const BMessage* message) const { return message->GetBool("dirty", false) && Get(); }

private:
	static void Post(bool on, const PanelLink& link)
	{
		BMessage message(kMessage);
		message.AddBool("dirty", on);
		link.Post(&message);
	}

	std::atomic<bool> fOn{false};
};
