// A panel slider whose setting lives in an atomic word of the element:
// port threads read the word while the panel thread moves the slider. The
// slider itself keeps a private copy of the value (the plain integer it is
// bound to) and stores each change into the word, whole.
// Only modules with a panel include this header.
#pragma once

#include <ZMSlider.h>

#include <atomic>

class BoundSlider : public ZMSlider {
public:
	BoundSlider(BRect frame, long minimum, long maximum, std::atomic<int32>* setting, const char* label,
		ZMParam* element)
		: ZMSlider(frame, minimum, maximum, nullptr, label, element), fSetting(setting)
	{
		fShadow = setting->load(std::memory_order_relaxed);
		value = &fShadow;
		// Starts at the setting, clamped into the range (and stored back
		// that way).
		ZMSlider::SetValue(fShadow);
	}

	void ValueAct(long newValue) override { fSetting->store(int32(newValue), std::memory_order_relaxed); }
	using ZMSlider::ValueAct;

	// Moves the slider to the setting's current value; the caller holds
	// the window lock.
	void Reload() { SetValue(fSetting->load(std::memory_order_relaxed)); }

private:
	std::atomic<int32>* fSetting;
	long fShadow = 0;
};

// A panel whose one setting is shown by a BoundSlider (Monokey, Polyphony,
// the stamp delays): update() moves the slider to the setting. Base is
// ZMPanel or a family's panel class; a member adds its slider with
// AddSlider in its constructor.
template <class Base>
class SliderPanel : public Base {
public:
	using Base::Base;

	void update()
	{
		this->Lock();
		fSlider->Reload();
		this->Unlock();
	}

protected:
	void AddSlider(BoundSlider* slider)
	{
		fSlider = slider;
		this->AddChild(slider);
	}

	BoundSlider* fSlider = nullptr;
};
