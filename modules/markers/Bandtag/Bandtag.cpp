// Bandtag: marks note, poly touch and controller events whose value byte
// lies inside (or outside) a range.

#include "../shared/RangeMarker.h"

constinit const RangeMarkerModule kRangeMarker = {
	"Mark Value Range", "Tonvantrel/Bandtag", "Range", kValueRange, 50};
