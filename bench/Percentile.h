// The value below which a share p (0 to 1) of the values lie, for the
// latency figures of the benchmarks.
#pragma once

#include <algorithm>
#include <vector>

inline double percentile(std::vector<double> values, double p)
{
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	size_t index = size_t(p * double(values.size() - 1) + 0.5);
	return values[std::min(index, values.size() - 1)];
}
