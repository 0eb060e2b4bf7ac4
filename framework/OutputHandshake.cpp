/*
 * Each wait returns false once Close has deleted its semaphore, because acquire_sem then fails,
 * both for a blocked caller and for any later call.
 */
#include "OutputHandshake.h"

OutputHandshake::OutputHandshake()
	: fPermitInput(create_sem(1, "permit input")), fOutputActive(create_sem(0, "output active"))
{
}

OutputHandshake::~OutputHandshake()
{
	Close();
}

bool OutputHandshake::BeginOutput()
{
	return acquire_sem(fPermitInput) == B_OK;
}

void OutputHandshake::Publish()
{
	release_sem(fOutputActive);
}

void OutputHandshake::Abandon()
{
	release_sem(fPermitInput);
}

bool OutputHandshake::AwaitOutput()
{
	return acquire_sem(fOutputActive) == B_OK;
}

void OutputHandshake::Collected()
{
	release_sem(fPermitInput);
}

void OutputHandshake::Close()
{
	// Semaphore ids are never reused: a second delete only fails.
	delete_sem(fPermitInput);
	delete_sem(fOutputActive);
}
