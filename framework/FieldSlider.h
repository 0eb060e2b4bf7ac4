// A panel slider bound to an atomic setting of the element. The panel
// thread writes the setting whole on every change (by the user or by code)
// and port threads read it without a lock. Only modules with a panel
// include this header.
#pragma once

#include <ZMSlider.h>

#include <atomic>

class FieldSlider : public ZMSlider {
public:
	FieldSlider(BRect frame, long minimum, long maximum, std::atomic<int32>* field, const char* label,
		ZMParam* element, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP)
		: ZMSlider(frame, minimum, maximum, nullptr, label, element, resizingMode), fField(field)
	{
		Sync();
	}

	void ValueAct(long value) override { fField->store(int32(value), std::memory_order_relaxed); }

	// Shows the setting; the caller holds the window lock.
	void Sync() { SetValue(fField->load(std::memory_order_relaxed)); }

private:
	std::atomic<int32>* fField;
};
