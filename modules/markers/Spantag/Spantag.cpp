// Spantag: marks note-offs and note-ons whose key lies inside (or outside)
// a range.

#include "../shared/RangeMarker.h"

constinit const RangeMarkerModule kRangeMarker = {
	"Mark Note Range", "Tonvantrel/Spantag", "Marker", kKeyRange, 30};
