// The one body of the range marker modules. Each module defines
// kRangeMarker with its strings and rule and compiles RangeMarker.cpp.
#pragma once

#include <RangeMark.h>

struct RangeMarkerModule {
	const char* description;  // the registration's "module" string
	const char* help;  // "HelpFile"
	const char* defaultLabel;
	RangeRule rule;
	float minHeight;  // the panel's smallest height
};

extern const RangeMarkerModule kRangeMarker;
