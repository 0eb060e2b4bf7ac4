// Slottag: marks channel events other than pitch bend whose first data
// byte (key, controller, program, pressure) lies inside (or outside) a
// range.

#include "../shared/RangeMarker.h"

constinit const RangeMarkerModule kRangeMarker = {
	"Mark Index Range", "Tonvantrel/Slottag", "Range", kIndexRange, 50};
