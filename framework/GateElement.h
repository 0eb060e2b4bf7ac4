// The published MIDI endpoints (Ingate, Outgate): an element that
// publishes one local endpoint in the roster under the name typed into
// its name panel, with the module's port icon, and saves the panel frame
// and that name ("name").
//
// A member's element derives from Gate<Element, Endpoint> and supplies
// make_endpoint(name) (a new endpoint of its own kind); its module calls
// Gate::LoadIcon() in ZM_Init, opens the panel with GatePanel and writes
// its port. VANTREL_PANEL_ELEMENT_EXPORTS(Element) gives the other
// exports.
#pragma once

#include "MidiEndpointIO.h"
#include "NamePanel.h"
#include "PanelElement.h"

#include <atomic>
#include <cstdlib>
#include <string>

template <class Element>
class GatePanel : public NamePanel {
public:
	// `label` stands before the name field.
	GatePanel(BPoint origin, Element* element, const char* label) : NamePanel(origin, label), fElement(element) {}

protected:
	void NameEntered(const char* name) override { fElement->Publish(name); }

private:
	Element* fElement;
};

template <class Element, class Endpoint>
class Gate {
public:
	explicit Gate(const char* defaultLabel) : label(defaultLabel) {}

	// The module's endpoint icon, loaded by ZM_Init; null when missing.
	static inline void* iconData = nullptr;
	static inline size_t iconSize = 0;
	static void LoadIcon() { load_port_icon(&iconData, &iconData, &iconSize); }
	// ShutDown: the icon is let go.
	static void shut_down()
	{
		free(iconData);
		iconData = nullptr;
		iconSize = 0;
	}

	void Publish(const char* name)
	{
		endpoint.Publish(name, iconData, iconSize,
			[this](const char* n) { return static_cast<Element*>(this)->make_endpoint(n); });
	}
	std::string Published() { return endpoint.Name(); }

	// CloseElem: withdrawn from the roster before the panel goes.
	void closing() { endpoint.Unpublish(); }

	void save(BMessage* state)
	{
		std::string name = Published();
		if (!name.empty())
			state->AddString("name", name.c_str());
	}

	// Nothing is restored without a panel.
	void restore(const BMessage* state)
	{
		const char* name;
		if (!panel || state->FindString("name", &name) != B_OK)
			return;
		panel->Lock();
		panel->SetName(name);
		panel->Unlock();
		Publish(name);
	}

	PublishedEndpoint<Endpoint> endpoint;
	const char* label;
	std::atomic<bool> closed{false};
	GatePanel<Element>* panel = nullptr;
};
