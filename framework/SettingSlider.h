// A panel slider that keeps one setting of its element. Every value
// change, by the user or by SetValue from code, stores the value into the
// setting through the slider's ValueAct hook; port threads read the
// setting without a lock. Only modules with a panel include this header.
#pragma once

#include <ZMSlider.h>

#include <atomic>

template <typename T>
class SettingSlider : public ZMSlider {
public:
	// The slider starts at the setting's current value (clamped to the
	// range, and the clamped value stored back).
	SettingSlider(BRect frame, long minimum, long maximum, std::atomic<T>* setting, const char* label,
		uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP)
		: ZMSlider(frame, minimum, maximum, nullptr, label, nullptr, resizingMode), fSetting(setting)
	{
		SetValue(long(setting->load(std::memory_order_relaxed)));
	}

	using ZMSlider::ValueAct;
	void ValueAct(long value) override { fSetting->store(T(value), std::memory_order_relaxed); }

private:
	std::atomic<T>* fSetting;
};
