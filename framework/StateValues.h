// Saving and reading the settings of an element that port threads read
// while the panel thread or SetState writes them, each word whole.
#pragma once

#include <Message.h>

#include <atomic>

inline void save_value(BMessage* state, const char* name, const std::atomic<int32>& value)
{
	state->AddInt32(name, value.load(std::memory_order_relaxed));
}

inline void save_value(BMessage* state, const char* name, const std::atomic<bool>& value)
{
	state->AddBool(name, value.load(std::memory_order_relaxed));
}

// Each read leaves the setting as it is, and returns false, when the state
// has no such value.
inline bool read_value(const BMessage* state, const char* name, std::atomic<int32>& value)
{
	int32 read;
	if (state->FindInt32(name, &read) != B_OK)
		return false;
	value.store(read, std::memory_order_relaxed);
	return true;
}

inline bool read_value(const BMessage* state, const char* name, std::atomic<bool>& value)
{
	bool read;
	if (state->FindBool(name, &read) != B_OK)
		return false;
	value.store(read, std::memory_order_relaxed);
	return true;
}
