// The hand-over between an element's input port, which computes a finished
// output, and the element's own source port, which hands it out. One output
// waits at a time: "permit input" (initially 1) is taken by the input side
// before it fills the output and given back by the source side once it has
// collected it; "output active" (initially 0) counts outputs ready to be
// collected. Closing deletes both, which ends every waiting and later call
// on either side.
#pragma once

#include <OS.h>

class OutputHandshake {
public:
	OutputHandshake();
	~OutputHandshake();
	OutputHandshake(const OutputHandshake&) = delete;
	OutputHandshake& operator=(const OutputHandshake&) = delete;

	// Input side. Waits until the previous output has been collected; false
	// once the handshake is closed.
	bool BeginOutput();
	// The output is ready: wakes the source side.
	void Publish();
	// Nothing was produced after BeginOutput: frees the output for the next
	// pass.
	void Abandon();

	// Source side. Waits until an output is ready; false once closed.
	bool AwaitOutput();
	// The output was copied or taken: lets the input side fill it again.
	void Collected();

	// Deletes both semaphores (safe to call more than once).
	void Close();

private:
	sem_id fPermitInput;
	sem_id fOutputActive;
};
