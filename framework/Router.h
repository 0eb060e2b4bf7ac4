// The two-output routers (Splitter, Switcher): "Through" passes deliveries
// on and the "Diverted" source hands out what was diverted, through a
// one-slot hand-over; four sets of bits (pass, split, dupe, stop), chosen
// on a grid of check boxes, decide which way things go. A member's element
// derives from Router, naming its bits (marks, control bits) and its panel;
// the member supplies its ports, its panel (with update()) and what a bit
// is tested against. The sets are saved as bool values, one a bit, under
// "splits", "dupes", "stops" and "passes".
#pragma once

#include "HandOver.h"
#include "Marker.h"

#include <Message.h>

#include <atomic>

// Columns of the grid.
enum : int32 {
	kColumnPass = 'PASS',
	kColumnSplit = 'SPLT',
	kColumnDupe = 'DUPE',
	kColumnStop = 'STOP',
};

template <typename Bits, class Panel>
struct Router {
	static constexpr int kBits = 8 * sizeof(Bits);

	Router(const char* defaultLabel, Bits splitSet, Bits dupeSet)
		: label(defaultLabel), dupes(dupeSet), splits(splitSet)
	{
	}

	std::atomic<bool> closed{false};
	const char* label;
	// Single words written by the panel and read without a lock by the
	// ports.
	std::atomic<Bits> dupes;
	std::atomic<Bits> splits;
	std::atomic<Bits> stops{0};
	std::atomic<Bits> passes{0};
	HandOver handover;
	Panel* panel = nullptr;

	// The set of a grid column, or null for an unknown one.
	std::atomic<Bits>* column(int32 code)
	{
		switch (code) {
			case kColumnPass: return &passes;
			case kColumnSplit: return &splits;
			case kColumnDupe: return &dupes;
			case kColumnStop: return &stops;
		}
		return nullptr;
	}

	// CloseElem: a source waiting on the hand-over returns.
	void after_close() { handover.Close(); }

	void save(BMessage* state)
	{
		save_bool_bits(state, "splits", splits, kBits);
		save_bool_bits(state, "dupes", dupes, kBits);
		save_bool_bits(state, "stops", stops, kBits);
		save_bool_bits(state, "passes", passes, kBits);
	}

	// Each set is read bit by bit, up to the first index that is missing.
	void restore(const BMessage* state)
	{
		read_bool_bits(state, "splits", splits, kBits);
		read_bool_bits(state, "dupes", dupes, kBits);
		read_bool_bits(state, "stops", stops, kBits);
		read_bool_bits(state, "passes", passes, kBits);
	}
};
