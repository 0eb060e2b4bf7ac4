// The exports of every module whose element has one ZMPanel-derived panel,
// written once: closing, labelling, showing, saving and restoring.
//
// A member supplies its element class with `closed`, `label` and `panel`
// (null once closed) and, only where it has them:
//   PanelLink link;                       detached on close and terminate,
//                                         shown with the panel
//   void closing();                       CloseElem, before the panel closes
//   void after_close();                   CloseElem, after the panel closed
//                                         (wakes and stops its port threads)
//   void before_show(), after_show();     Panel, around showing the panel
//   void shown();                         Panel, once the panel is shown
//   void save(BMessage* state);           SaveState, after the panel frame
//   void before_restore();                SetState, first
//   void restore(const BMessage* state);  SetState, after the panel frame
//   void load_complete();                 LoadComplete, where the module
//                                         exports it (VANTREL_LOAD_COMPLETE)
//   static void shut_down();              ShutDown
// and a panel whose update() (where it has one) shows the restored
// settings, taking the window lock itself. Then
// VANTREL_PANEL_ELEMENT_EXPORTS(Element) defines CloseElem, TerminateElem,
// ShutDown, LabelElem, Panel, SaveState and SetState; the module writes
// ZM_Init, OpenElem and its ports. An in-line filter with the one port ""
// (ProcessPacket) writes only the port, after VANTREL_FILTER_MODULE.
#pragma once

#include <Message.h>

#include <type_traits>

#include "Placement.h"
#include "StateValues.h"
#include "ZModule.h"

template <class Element>
void close_element_panel(Element* element)
{
	if (element->panel) {
		element->panel->Close();
		element->panel = nullptr;
	}
	element->closed = true;
}

// LabelElem: stores the pointer and retitles the panel; nothing without one.
template <class Element>
void label_element(Element* element, const char* label)
{
	if (!element || !element->panel)
		return;
	element->label = label;
	element->panel->Lock();
	element->panel->SetTitle(label);
	element->panel->Unlock();
}

// Panel: -1 without an element or panel, else shows (or raises) it.
template <class Element>
int present_element(Element* element, BMessage* panelMessage)
{
	if (!element || !element->panel)
		return -1;
	return element->panel->Present(panelMessage, element->label);
}

namespace panel_element {

// A member of a hook's name that cannot be called as the hook is a
// mistake, not a missing hook: it fails the build instead of being
// skipped.
#define VANTREL_HOOK_CHECK(Class, name, call) \
	static_assert(!requires { &Class::name; } || requires { call; }, #name " does not fit its hook")

// OpenElem: a new element with its panel, Panel(element, origin), placed
// by the cascade; the element's link attached to it.
template <class Element, class Panel>
Element* open(PanelCascade& cascade)
{
	Element* element = new Element;
	element->panel = new Panel(element, cascade.Next());
	if constexpr (requires { element->link.Attach(element->panel); })
		element->link.Attach(element->panel);
	return element;
}

template <class Element>
void close(Element* element)
{
	VANTREL_HOOK_CHECK(Element, closing, element->closing());
	VANTREL_HOOK_CHECK(Element, after_close, element->after_close());
	if (!element)
		return;
	if constexpr (requires { element->link.Detach(); })
		element->link.Detach();
	if constexpr (requires { element->closing(); })
		element->closing();
	close_element_panel(element);
	if constexpr (requires { element->after_close(); })
		element->after_close();
}

template <class Element>
void terminate(Element* element)
{
	if (!element)
		return;
	if constexpr (requires { element->link.Detach(); })
		element->link.Detach();
	if (element->panel)
		element->panel->Close();
	delete element;
}

template <class Element>
int present(Element* element, BMessage* panelMessage)
{
	VANTREL_HOOK_CHECK(Element, before_show, element->before_show());
	VANTREL_HOOK_CHECK(Element, after_show, element->after_show());
	VANTREL_HOOK_CHECK(Element, shown, element->shown());
	if (!element)
		return -1;
	if constexpr (requires { element->before_show(); })
		element->before_show();
	int result = present_element(element, panelMessage);
	if constexpr (requires { element->after_show(); })
		element->after_show();
	if (result == 0) {
		if constexpr (requires { element->link.Shown(); })
			element->link.Shown();
		if constexpr (requires { element->shown(); })
			element->shown();
	}
	return result;
}

template <class Element>
void save(Element* element, BMessage* state)
{
	VANTREL_HOOK_CHECK(Element, save, element->save(state));
	if (!element || !state)
		return;
	if (element->panel)
		save_panel_frame(state, element->panel);
	if constexpr (requires { element->save(state); })
		element->save(state);
}

template <class Element>
void restore(Element* element, const BMessage* state)
{
	// The panel's update() is looked for: its class must be complete here.
	static_assert(sizeof(*element->panel) > 0);
	using Panel = std::remove_pointer_t<decltype(element->panel)>;
	VANTREL_HOOK_CHECK(Element, before_restore, element->before_restore());
	VANTREL_HOOK_CHECK(Element, restore, element->restore(state));
	VANTREL_HOOK_CHECK(Panel, update, element->panel->update());
	if (!element || !state)
		return;
	if constexpr (requires { element->before_restore(); })
		element->before_restore();
	if (element->panel)
		restore_panel_frame(state, element->panel);
	if constexpr (requires { element->restore(state); })
		element->restore(state);
	if constexpr (requires { element->panel->update(); }) {
		if (element->panel)
			element->panel->update();
	}
}

template <class Element>
void shut_down()
{
	if constexpr (requires { Element::shut_down(); })
		Element::shut_down();
}

}  // namespace panel_element

#define VANTREL_PANEL_ELEMENT_EXPORTS(Element)                                              \
	ZEXPORT void CloseElem(void* elem) { panel_element::close(static_cast<Element*>(elem)); } \
	ZEXPORT void TerminateElem(void* elem)                                                   \
	{                                                                                        \
		panel_element::terminate(static_cast<Element*>(elem));                               \
	}                                                                                        \
	ZEXPORT void ShutDown() { panel_element::shut_down<Element>(); }                         \
	ZEXPORT void LabelElem(void* elem, const char* label)                                    \
	{                                                                                        \
		label_element(static_cast<Element*>(elem), label);                                   \
	}                                                                                        \
	ZEXPORT int Panel(void* elem, BMessage* panelMessage)                                    \
	{                                                                                        \
		return panel_element::present(static_cast<Element*>(elem), panelMessage);            \
	}                                                                                        \
	ZEXPORT void SaveState(void* elem, BMessage* state)                                      \
	{                                                                                        \
		panel_element::save(static_cast<Element*>(elem), state);                             \
	}                                                                                        \
	ZEXPORT void SetState(void* elem, BMessage* state)                                       \
	{                                                                                        \
		panel_element::restore(static_cast<Element*>(elem), state);                          \
	}

#define VANTREL_LOAD_COMPLETE(Element)                        \
	ZEXPORT void LoadComplete(void* elem)                     \
	{                                                         \
		if (Element* element = static_cast<Element*>(elem))   \
			element->load_complete();                         \
	}

// An in-line filter module: the registration `description` with the one
// port "" (ProcessPacket, which the module defines) and the help file
// `help`, OpenElem returning `open` (an expression giving a new element),
// and the exports above.
#define VANTREL_FILTER_MODULE(Element, description, help, open)    \
	ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);     \
	namespace {                                                     \
	ZMessage filter_registration(description);                      \
	}                                                               \
	ZEXPORT BMessage* ZM_Init()                                     \
	{                                                               \
		add_port(&filter_registration, Z_FILT, "", ProcessPacket); \
		add_help(&filter_registration, help);                       \
		return &filter_registration;                                \
	}                                                               \
	ZEXPORT void* OpenElem() { return open; }                       \
	VANTREL_PANEL_ELEMENT_EXPORTS(Element)
