// The queued-output elements (the event, item and system-exclusive
// monitors, the byte stream parser and encoder): an in-line input port
// turns the items of each call into payloads on the element's bounded
// StreamQueue, and a source port hands them out. Input calls run one at a
// time; a full queue makes the caller wait for room (see StreamQueue.h).
//
// A member supplies its element class with
//   std::atomic<bool> closed;                 set by CloseElem
//   StreamQueue queue;                        owned by the element, with the
//                                             element as its owner
//   void input(const ZItem* items, int count);
//       one input call's items, called with the queue's lock held: taking
//       buffers and queueing payloads cost no lock of their own, and a wait
//       for room lets go of it;
// and either
//   static constexpr int kOutputItems;        payloads handed out per source
//                                             call, one item each
// or
//   int serve(ZItem*& items, int& count);     its own source port.
// Then VANTREL_QUEUED_OUTPUT_MODULE defines ZM_Init (the source port first,
// then the input port), OpenElem, CloseElem, TerminateElem, ShutDown and
// the ports ProcessOutput and ProcessInput; the module writes any further
// export itself.
#pragma once

#include <Autolock.h>

#include "StreamQueue.h"
#include "ZModule.h"

namespace queued_output {

// The source port first, then the input port; the help file where there
// is one.
inline BMessage* register_ports(BMessage* registration, const char* outputName, ZPortFunc output,
	const char* inputName, ZPortFunc input, const char* help)
{
	add_port(registration, Z_DSRC, outputName, output);
	add_port(registration, Z_FLT1, inputName, input);
	if (help)
		add_help(registration, help);
	return registration;
}

template <class Element>
void close(Element* element)
{
	if (!element)
		return;
	element->closed = true;
	element->queue.Close();
}

template <class Element>
int input(Element* element, const ZItem* items, int count)
{
	if (element->closed || !element->queue.EnterInput())
		return -1;
	{
		BAutolock guard(element->queue.Lock());
		element->input(items, count);
	}
	element->queue.LeaveInput();
	return 0;
}

template <class Element>
int output(Element* element, ZItem*& items, int& count)
{
	if constexpr (requires { element->serve(items, count); })
		return element->serve(items, count);
	else
		return element->queue.ServeBatch(element->closed, items, count, Element::kOutputItems);
}

}  // namespace queued_output

// `description` is the registration's description, `help` the help file
// (null for none), `outputName` and `inputName` the ports' names.
#define VANTREL_QUEUED_OUTPUT_MODULE(Element, description, help, outputName, inputName)    \
	ZPORT ProcessOutput(void* elem, ZItem*& items, int& count);                            \
	ZPORT ProcessInput(void* elem, ZItem*& items, int& count);                             \
	namespace {                                                                            \
	ZMessage queued_output_registration(description);                                      \
	}                                                                                      \
	ZEXPORT BMessage* ZM_Init()                                                            \
	{                                                                                      \
		return queued_output::register_ports(&queued_output_registration, outputName,       \
			ProcessOutput, inputName, ProcessInput, help);                                 \
	}                                                                                      \
	ZEXPORT void* OpenElem() { return new Element; }                                       \
	ZEXPORT void CloseElem(void* elem) { queued_output::close(static_cast<Element*>(elem)); } \
	ZEXPORT void TerminateElem(void* elem) { delete static_cast<Element*>(elem); }         \
	ZEXPORT void ShutDown() {}                                                             \
	ZPORT ProcessInput(void* elem, ZItem*& items, int& count)                              \
	{                                                                                      \
		return queued_output::input(static_cast<Element*>(elem), items, count);            \
	}                                                                                      \
	ZPORT ProcessOutput(void* elem, ZItem*& items, int& count)                             \
	{                                                                                      \
		return queued_output::output(static_cast<Element*>(elem), items, count);           \
	}
