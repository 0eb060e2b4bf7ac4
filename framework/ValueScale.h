// Rescaling a 7-bit MIDI value with a threshold, a multiplier in percent
// and an offset: (value - threshold) * percent / 100 + offset, at most 127.
#pragma once

#include <SupportDefs.h>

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
