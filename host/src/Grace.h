// Lets delivering threads walk the cords and call elements without a lock
// while the diagram is changed under them. A thread marks the stretch in
// which it may hold pointers to cord lists and elements (a read section:
// one delivery); a change publishes the new cord lists and retires what it
// replaced, which is freed, or terminated, once every section that could
// still see it has ended. Entering and leaving a section cost an atomic
// store each and take no lock; sections nest.
#pragma once

#include <OS.h>

#include <functional>

namespace vantrel::grace {

void Enter();
void Leave();

class Section {
public:
	Section() { Enter(); }
	~Section() { Leave(); }
	Section(const Section&) = delete;
	Section& operator=(const Section&) = delete;
};

// Starts a new period after a change was published; returns its number.
// What the change replaced may go once Passed(number) is true: every
// section that could still see it has ended.
uint64 Advance();
bool Passed(uint64 period);
// Waits until every section open now has ended; false when the timeout
// passed first (a delivery held up in a port), or when called from inside
// a section.
bool Synchronize(bigtime_t timeout);

// Runs `release` once every section open now has ended: at a later
// Collect, or at once when none is open.
void Retire(std::function<void()> release);
// Runs what may be released now.
void Collect();

}  // namespace vantrel::grace
