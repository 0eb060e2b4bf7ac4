// Test helpers for the MIDI kit: a consumer that records every handler
// call as a line of text, and lookups of what a producer is connected to.
#pragma once

#include <VantrelTest.h>

#include <MidiEndpointIO.h>
#include <MidiRoster.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel::testing {

class MidiRecorder : public BMidiLocalConsumer {
public:
	explicit MidiRecorder(const char* name = nullptr) : BMidiLocalConsumer(name) {}

	std::vector<std::string> Calls()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fCalls;
	}
	size_t Count()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fCalls.size();
	}
	// Every call so far was made on the consumer's own thread.
	bool OnOwnThread()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fAllOnOwnThread;
	}
	std::vector<uint8> LastSysEx()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fSysEx;
	}
	bigtime_t LastTime()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fLastTime;
	}
	// Lines are "Kind a b c" (plus " @time" with times on).
	void WithTimes(bool on) { fTimes = on; }

	void NoteOff(uchar c, uchar n, uchar v, bigtime_t t) override { Add("NoteOff", c, n, v, t); }
	void NoteOn(uchar c, uchar n, uchar v, bigtime_t t) override { Add("NoteOn", c, n, v, t); }
	void KeyPressure(uchar c, uchar n, uchar p, bigtime_t t) override { Add("KeyPressure", c, n, p, t); }
	void ControlChange(uchar c, uchar n, uchar v, bigtime_t t) override { Add("ControlChange", c, n, v, t); }
	void ProgramChange(uchar c, uchar p, bigtime_t t) override { Add("ProgramChange", c, p, 0, t); }
	void ChannelPressure(uchar c, uchar p, bigtime_t t) override { Add("ChannelPressure", c, p, 0, t); }
	void PitchBend(uchar c, uchar l, uchar m, bigtime_t t) override { Add("PitchBend", c, l, m, t); }
	void SystemCommon(uchar s, uchar a, uchar b, bigtime_t t) override { Add("SystemCommon", s, a, b, t); }
	void SystemRealTime(uchar s, bigtime_t t) override { Add("SystemRealTime", s, 0, 0, t); }
	void SystemExclusive(void* data, size_t length, bigtime_t t) override
	{
		{
			std::lock_guard<std::mutex> guard(fLock);
			fSysEx.assign(static_cast<uint8*>(data), static_cast<uint8*>(data) + length);
		}
		Add("SystemExclusive", int(length), -1, -1, t);
	}

private:
	void Add(const char* what, int a, int b, int c, bigtime_t t)
	{
		char text[96];
		int n = b < 0 ? snprintf(text, sizeof text, "%s %d", what, a)
					  : snprintf(text, sizeof text, "%s %d %d %d", what, a, b, c);
		if (fTimes)
			snprintf(text + n, sizeof text - size_t(n), " @%lld", (long long)t);
		std::lock_guard<std::mutex> guard(fLock);
		fCalls.push_back(text);
		fLastTime = t;
		if (find_thread(nullptr) != Thread())
			fAllOnOwnThread = false;
	}

	std::mutex fLock;
	std::vector<std::string> fCalls;
	std::vector<uint8> fSysEx;
	bigtime_t fLastTime = 0;
	bool fAllOnOwnThread = true;
	std::atomic<bool> fTimes{false};
};

// Holds a source port's thread in its first delivery until Release(), as
// a slow element downstream would: what arrives meanwhile waits in the
// element. Made before the element's sources start; the runtime must be
// shut down before it goes.
class SourceHold {
public:
	explicit SourceHold(PortState& port)
	{
		port.observer = [this](const ZItem*, int) {
			std::unique_lock<std::mutex> guard(fLock);
			fSeen++;
			fChanged.notify_all();
			fChanged.wait(guard, [this] { return !fHeld; });
		};
	}
	// The port's thread is in its first delivery.
	bool Held(bigtime_t timeout = kDeadline)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(guard, std::chrono::microseconds(timeout), [this] { return fSeen > 0; });
	}
	void Release()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fHeld = false;
		fChanged.notify_all();
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	bool fHeld = true;
	int fSeen = 0;
};

// The consumers a producer is connected to, as ids.
inline std::vector<int32> ConnectedIds(BMidiProducer* producer)
{
	std::vector<int32> ids;
	BList* list = producer->Connections();
	for (int32 i = 0; i < list->CountItems(); i++) {
		BMidiEndpoint* endpoint = static_cast<BMidiEndpoint*>(list->ItemAt(i));
		ids.push_back(endpoint->ID());
		endpoint->Release();
	}
	delete list;
	return ids;
}

// The first consumer the producer is connected to, acquired; null if none.
inline BMidiLocalConsumer* FirstConnection(BMidiProducer* producer)
{
	BList* list = producer->Connections();
	BMidiLocalConsumer* first = nullptr;
	for (int32 i = 0; i < list->CountItems(); i++) {
		BMidiEndpoint* endpoint = static_cast<BMidiEndpoint*>(list->ItemAt(i));
		if (!first && endpoint->IsLocal())
			first = static_cast<BMidiLocalConsumer*>(endpoint);
		else
			endpoint->Release();
	}
	delete list;
	return first;
}

// All the events of the 'MIDI' items of the deliveries, in order.
inline std::vector<MIDISeq> AllEvents(const std::vector<Delivery>& deliveries)
{
	std::vector<MIDISeq> events;
	for (const Delivery& d : deliveries)
		for (const ItemCopy& item : d)
			if (item.type == Z_MIDI)
				for (const MIDISeq& e : item.events())
					events.push_back(e);
	return events;
}

}  // namespace vantrel::testing
