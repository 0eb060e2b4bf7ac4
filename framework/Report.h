// Problems an element meets that its user must hear of (a file it cannot
// read or write, a command that cannot start): printed on standard error
// as "LABEL: what", and kept with the element (its handle) for the host
// to show beside it.
#pragma once

void report_problem(const void* element, const char* label, const char* format, ...)
	__attribute__((format(printf, 3, 4)));
