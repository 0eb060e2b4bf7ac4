// The value rescalers (Forcefix, Levelfix): a 7-bit MIDI value rescaled
// with a threshold, a multiplier in percent and an offset: (value -
// threshold) * percent / 100 + offset, at most 127. A member's element
// derives from ScaleSettings and supplies the key prefix of its saved
// settings, the bytes it rescales (with its own rule for the results) and
// its panel, which shows the settings with ScaleSliders.
#pragma once

#include <Message.h>
#include <SupportDefs.h>

#include <atomic>
#include <string>

struct ValueScale {
	int32 threshold;
	int32 percent;
	int32 offset;

	// (value - threshold) * percent / 100, truncated towards zero, in 32-bit
	// integers; may be negative.
	int32 Scaled(uint8 value) const { return (int32(value) - threshold) * percent / 100; }

	// The scaled value plus the offset, limited to 127 (and to 0 below).
	static uint8 WithOffset(int32 scaled, int32 offset)
	{
		int32 result = scaled + offset;
		if (result > 127)
			return 127;
		return result < 0 ? 0 : uint8(result);
	}
};

// The settings of the value rescalers (Forcefix, Levelfix), which the panel
// thread writes whole while port threads read them once a call. Saved as
// PREFIX + "threshold", "percent" and "offset"; a member supplies the
// prefix and shows the settings with ScaleSliders.
struct ScaleSettings {
	std::atomic<int32> multiplier{100};
	std::atomic<int32> offset{0};
	std::atomic<int32> threshold{0};

	ValueScale Load() const
	{
		return ValueScale{threshold.load(std::memory_order_relaxed), multiplier.load(std::memory_order_relaxed),
			offset.load(std::memory_order_relaxed)};
	}

	void Save(BMessage* state, const char* prefix) const
	{
		state->AddInt32((prefix + std::string("threshold")).c_str(), threshold.load(std::memory_order_relaxed));
		state->AddInt32((prefix + std::string("percent")).c_str(), multiplier.load(std::memory_order_relaxed));
		state->AddInt32((prefix + std::string("offset")).c_str(), offset.load(std::memory_order_relaxed));
	}

	// Values missing from the state are kept; the sliders bring the others
	// into their ranges.
	void Restore(const BMessage* state, const char* prefix)
	{
		Read(state, prefix + std::string("threshold"), threshold);
		Read(state, prefix + std::string("percent"), multiplier);
		Read(state, prefix + std::string("offset"), offset);
	}

private:
	static void Read(const BMessage* state, const std::string& name, std::atomic<int32>& setting)
	{
		int32 value;
		if (state->FindInt32(name.c_str(), &value) == B_OK)
			setting.store(value, std::memory_order_relaxed);
	}
};
