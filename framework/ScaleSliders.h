// The value rescalers' sliders (Forcefix, Levelfix): threshold 0 to 127,
// multiplier 0 to 200 percent and offset 0 to 126, one below the other.
// A member supplies the captions. Only modules with a panel include this
// header.
#pragma once

#include "BoundSlider.h"
#include "ValueScale.h"

#include <ZMPanel.h>

class ScaleSliders {
public:
	// captions: threshold, multiplier, offset.
	void Build(ZMPanel* panel, ScaleSettings& settings, ZMParam* element, const char* const (&captions)[3])
	{
		std::atomic<int32>* settingOf[3] = {&settings.threshold, &settings.multiplier, &settings.offset};
		const long maximum[3] = {127, 200, 126};
		for (int k = 0; k < 3; k++) {
			fSliders[k] = new BoundSlider(panel->NextFrameBelow(260, 40), 0, maximum[k], settingOf[k], captions[k],
				element);
			panel->AddChild(fSliders[k]);
		}
	}

	// Moves the sliders to the settings; the caller holds the window lock.
	void Reload()
	{
		for (BoundSlider* slider : fSliders)
			slider->Reload();
	}

private:
	BoundSlider* fSliders[3] = {};
};
