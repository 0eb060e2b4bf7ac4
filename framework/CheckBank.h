// A bank of panel check boxes, one per bit of a setting that port threads
// read without a lock: checking box k sets bit k, unchecking clears it.
// Each box sends the bank's message with int32 "bit". Only modules with a
// panel include this header.
#pragma once

#include <ZMCheckBox.h>
#include <ZMPanel.h>

#include <Control.h>

#include <atomic>

// Labels " 1" to "16", for banks numbered from 1.
inline const char* const kNumberLabels[16] = {
	" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10", "11", "12", "13", "14", "15", "16",
};

template <typename Bits>
class CheckBank {
public:
	static constexpr int kMost = 8 * sizeof(Bits);

	// `count` boxes, at most one per bit of the setting.
	CheckBank(uint32 what, std::atomic<Bits>* set, int count) : fWhat(what), fSet(set), fCount(count) {}

	// Adds box k, named `name` and labelled labels[k], at frame(k), fitted
	// to its label when `fit`; each box starts as its bit is.
	template <class Frame>
	void Build(ZMPanel* panel, const char* name, const char* const* labels, Frame&& frame, bool fit = true)
	{
		const Bits set = fSet->load(std::memory_order_relaxed);
		for (int k = 0; k < fCount; k++) {
			BMessage* message = new BMessage(fWhat);
			message->AddInt32("bit", k);
			fBoxes[k] = new ZMCheckBox(frame(k), name, labels[k], message);
			if (fit)
				fBoxes[k]->SetBoundsFromString(labels[k], 3, 0);
			if ((set >> k) & 1)
				fBoxes[k]->SetValue(B_CONTROL_ON);
			panel->AddChild(fBoxes[k]);
		}
	}

	// One column of boxes `width` wide below the panel's last control.
	void BuildColumn(ZMPanel* panel, const char* name, const char* const* labels, float width)
	{
		Build(panel, name, labels, [&](int) { return panel->NextFrameBelow(width, 14); });
	}

	// Takes a box's message into the setting; false for other messages.
	bool Handle(BMessage* message)
	{
		if (message->what != fWhat)
			return false;
		int32 bit;
		BControl* source = static_cast<BControl*>(message->GetPointer("source"));
		if (message->FindInt32("bit", &bit) != B_OK || bit < 0 || bit >= fCount || !source)
			return true;
		const Bits mask = Bits(1u << bit);
		if (source->Value() != 0)
			fSet->fetch_or(mask, std::memory_order_relaxed);
		else
			fSet->fetch_and(Bits(~mask), std::memory_order_relaxed);
		return true;
	}

	// Sets every box to its bit; the caller holds the window lock.
	void Update()
	{
		const Bits set = fSet->load(std::memory_order_relaxed);
		for (int k = 0; k < fCount; k++)
			fBoxes[k]->SetValue((set >> k) & 1);
	}

	ZMCheckBox* Box(int k) const { return fBoxes[k]; }

private:
	uint32 fWhat;
	std::atomic<Bits>* fSet;
	int fCount;
	ZMCheckBox* fBoxes[kMost] = {};
};
