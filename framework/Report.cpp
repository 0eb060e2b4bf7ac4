/*
 * Formats a problem, prints it on standard error and hands the text to the platform.
 */
#include "Report.h"

#include <OS.h>

#include <cstdarg>
#include <cstdio>

void report_problem(const void* element, const char* label, const char* format, ...)
{
	char text[1024];
	va_list arguments;
	va_start(arguments, format);
	// Longer text is cut at 1023 characters.
	vsnprintf(text, sizeof(text), format, arguments);
	va_end(arguments);
	fprintf(stderr, "%s: %s\n", label ? label : "", text);
	platform_report_problem(element, text);
}
